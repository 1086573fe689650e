// rsyncd_secrets.cpp - pre-flash step: every secret of the rsync daemon's
// credentials file is stored as Base64 text. Lines "user|secret" whose secret is
// not Base64 yet get the Base64 text of the secret and its terminating NUL (as the
// daemon reads them back); Base64 secrets stay; lines without "|" go.
//
// The file is read whole, the new one is written beside it and renamed over it with
// mode 0640, owner root and group 25 (the atomic writer, core/atomic_file.hpp): a
// failure at any point leaves the old file as it was. Secrets never reach the log,
// only their lengths.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/settings_file.hpp"
#include "lock/lock_table.hpp"
#include "kora/error.h"
#include "kora/str.h"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kStep = "CheckAndUpdateRsyncdSecrets";
constexpr const char *kSecrets = "/etc/rsyncd.secrets";
constexpr uid_t kSecretsOwner = 0;
constexpr gid_t kSecretsGroup = 25;
constexpr mode_t kSecretsMode = 0640;
constexpr const char *kHidden = "[hidden]";

// True when the whole secret is Base64 text; `decoded` gets the decoded length.
bool is_base64(const char *secret, int len, int *decoded) {
	std::vector<char> buf(static_cast<size_t>(len) + 1);
	*decoded = len;
	return Base64DecodeOneLine(secret, len, buf.data(), decoded) == 1;
}

// The output line of one trimmed "user|secret" line; nullopt when it is dropped.
std::optional<std::string> converted_line(const char *line) {
	const char *bar = strchr(line, '|');
	if (bar == nullptr)
		return std::nullopt;  // comments, empty lines, anything without a secret
	std::string user(line, static_cast<size_t>(bar - line));
	const char *secret = bar + 1;
	int len = static_cast<int>(strlen(secret));
	KORA_LOG_WITH(LOG_DEBUG, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep), "szPtr=%s, len=%d",
	              kHidden, len);
	int decoded = 0;
	if (is_base64(secret, len, &decoded)) {
		KORA_LOG_WITH(LOG_DEBUG, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "szDecodePass=%s, len=%d", kHidden, decoded);
		return user + "|" + secret + "\n";
	}
	// The secret and its NUL: the NUL is encoded when it falls inside the last group.
	const char *encoded = SzBase64EncodeOneLine(secret, len + 1);
	if (encoded == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "SzBase64EncodeOneLine() failed! inputBuf(auth:secret) = [%s]", user.c_str());
		return std::nullopt;
	}
	KORA_LOG_WITH(LOG_DEBUG, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
	              "szEncodePass=%s, len=%d", kHidden, static_cast<int>(strlen(encoded)));
	return user + "|" + encoded + "\n";
}

// getdelim's growing line buffer, freed on every path.
struct LineBuffer {
	char *data = nullptr;
	size_t cap = 0;
	LineBuffer() = default;
	LineBuffer(const LineBuffer &) = delete;
	LineBuffer &operator=(const LineBuffer &) = delete;
	~LineBuffer() { free(data); }
};

// The new contents of the open file; KLIB_ERR_READ with errno when reading failed.
kora::Status convert_file(FILE *in, std::string *out) {
	LineBuffer line;
	errno = 0;
	while (getdelim(&line.data, &line.cap, '\n', in) >= 0) {
		if (KLIBStrTrimSpace(line.data, nullptr) < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
			              "KLIBStrTrimSpace() failed! szInput[%s], errno=[0x%04X]", line.data,
			              static_cast<unsigned>(KLIBErrorGet()));
			continue;
		}
		if (std::optional<std::string> converted = converted_line(line.data))
			*out += *converted;
	}
	if (ferror(in))
		return kora::Status::FromErrno(KLIB_ERR_READ);
	return kora::Status::Ok();
}

// The message for a file that cannot be opened, with its errno for "%m".
void log_open_failure(const char *path, int err) {
	errno = err;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
	              "fail to open [%s]! errno=%d/%m", path, err);
}

void log_replace_failure(const kora::Status &st, const std::string &temp) {
	char pending[PATH_MAX];
	(void)kora::format_temporary_pattern(kSecrets, pending, sizeof pending);
	errno = st.sys_errno();
	switch (st.code()) {
	case KLIB_ERR_OPEN:
		log_open_failure(pending, st.sys_errno());
		break;
	case KLIB_ERR_RENAME:
		KORA_LOG_WITH(LOG_WARNING, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "rename %s file failed! errno=%d/%m", temp.c_str(), st.sys_errno());
		break;
	default:
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "fail to write [%s]! errno=%d/%m",
		              temp.empty() ? pending : temp.c_str(), st.sys_errno());
	}
}

// The new file in place of the old one, or the old one untouched.
kora::Status write_secrets(const std::string &contents, std::string *temp) {
	kora::AtomicFile out;
	kora::Status st =
	    out.open(kSecrets, kora::FileAttributes::owned(kSecretsOwner, kSecretsGroup, kSecretsMode));
	if (st.ok())
		st = out.write(contents.data(), contents.size());
	*temp = out.temp_path();
	if (st.ok())
		st = out.commit();
	return st;
}

}  // namespace

int CheckAndUpdateRsyncdSecrets(void) {
	// The lock of the rsync daemon's files, which the library's credential writer
	// takes too: no user it adds meanwhile is lost to this rewrite, and a user change
	// a killed process left half made is settled first.
	kora::SettingsLock lock;
	if (kora::Status st = kora::take_change_file_lock(&lock, "/etc/rsyncd.conf"); !st.ok()) {
		log_open_failure(kSecrets, st.sys_errno());
		return 0;
	}
	kora::UniqueFile in(kora::robust_fopen(kSecrets, "r"));
	if (!in) {
		log_open_failure(kSecrets, errno);
		return 0;
	}
	std::string contents;
	if (kora::Status st = convert_file(in.get(), &contents); !st.ok()) {
		errno = st.sys_errno();
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "fail to read [%s]! errno=%d/%m", kSecrets, st.sys_errno());
		return 0;  // a file not read whole is never replaced
	}
	(void)in.close();  // read only: nothing to lose
	std::string temp;
	if (kora::Status st = write_secrets(contents, &temp); !st.ok())
		log_replace_failure(st, temp);
	return 0;
}
