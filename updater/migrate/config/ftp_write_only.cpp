// ftp_write_only.cpp - configuration step 16 (fFtpWriteOnly): the share option
// "ftp write only" of smb.conf becomes the three finer "ftp disable" options. The
// option's own line (a key line whose key is the option, compared as the
// file-sharing service compares keys: without regard to case or blanks) is dropped;
// when its value is true ("yes", "true", "on" or "1"), the three lines that deny
// listing, changing and downloading take its place. Every other line is copied as
// it is: a share named after the words, another key or value holding them, a
// comment.
//
// The new smb.conf goes in through the atomic writer with the old file's owner and
// mode, and only when every line was read and written: a full disk never leaves a
// short smb.conf (and every share gone). The step holds LOCK_SMB exclusive from the
// read to the move, as the share writers do (migrate/config/account_locks.h). Failures are logged; the migration logs
// the step's own message and goes on.
#include <sys/stat.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "kora/lock.h"
#include "kora/share.h"
#include "migrate/config/account_locks.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kOption = "ftp write only";
constexpr const char kDisabled[] =
    "\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n";

void log_open_failed(const char *path, int err) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource), "Failed to open %s (%s)",
	              path, std::strerror(err));
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// True when [begin, end) equals `word` without regard to case or blanks.
bool same_key(const char *begin, const char *end, const char *word) {
	for (;; ++begin, ++word) {
		while (begin < end && is_blank(*begin))
			++begin;
		while (*word == ' ')
			++word;
		if (begin == end || *word == '\0')
			return begin == end && *word == '\0';
		if (std::tolower(static_cast<unsigned char>(*begin)) != *word)
			return false;
	}
}

// The option's own line: 1 with a true value, 0 with another, -1 for any other line.
int option_value(const char *line) {
	if (line[0] == '#' || line[0] == ';')
		return -1;
	const char *equals = std::strchr(line, '=');
	if (equals == nullptr || !same_key(line, equals, kOption))
		return -1;
	const char *value = equals + 1;
	while (is_blank(*value))
		++value;
	size_t length = std::strlen(value);
	while (length > 0 && is_blank(value[length - 1]))
		--length;
	for (const char *yes : {"yes", "true", "on", "1"})
		if (length == std::strlen(yes) && strncasecmp(value, yes, length) == 0)
			return 1;
	return 0;
}

// The line as it goes into the new file: unchanged, replaced or dropped.
kora::Status convert_line(kora::AtomicFile &out, const char *line, size_t size) {
	const int option = option_value(line);
	if (option < 0)
		return out.write(line, size);
	if (option == 1)
		return out.write(kDisabled, sizeof kDisabled - 1);
	return kora::Status::Ok();
}

// Copies every line of `in` converted; false (logged) when reading or writing fails.
bool convert_lines(FILE *in, kora::AtomicFile &out) {
	char *line = nullptr;
	size_t capacity = 0;
	ssize_t size;
	kora::Status st;
	errno = 0;
	while (st.ok() && (size = getline(&line, &capacity, in)) >= 0)
		st = convert_line(out, line, static_cast<size_t>(size));
	const int read_errno = errno;
	std::free(line);
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to write %s (%s)", out.temp_path().c_str(), st.error_text());
		return false;
	}
	if (std::ferror(in) != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to read %s (%s)", SZF_SHARE_SMB_CONF, std::strerror(read_errno));
		return false;
	}
	return true;
}

bool convert_smb_conf() {
	kora::UniqueFile in(kora::robust_fopen(SZF_SHARE_SMB_CONF, "r"));
	struct stat st{};
	if (!in || ::fstat(fileno(in.get()), &st) != 0) {
		log_open_failed(SZF_SHARE_SMB_CONF, errno);
		return false;
	}
	kora::AtomicFile out;
	if (kora::Status s = out.open(SZF_SHARE_SMB_CONF, kora::FileAttributes::like(st)); !s.ok()) {
		char pattern[PATH_MAX];
		(void)kora::format_temporary_pattern(SZF_SHARE_SMB_CONF, pattern, sizeof pattern);
		log_open_failed(pattern, s.sys_errno());
		return false;
	}
	if (!convert_lines(in.get(), out))
		return false;  // the new file goes with `out`; smb.conf stays
	kora::Status s = out.commit();
	if (s.code() == KLIB_ERR_RENAME)
		out.abandon();
	return s.ok();  // the writer logged a failure with its call and path
}

}  // namespace

int ConvertFTPWriteOnlyFlag(void) {
	kora::updater::AccountLocks locks(LOCK_SMB | KLIB_LOCK_EXCLUSIVE);
	return locks.held() && convert_smb_conf() ? 0 : -1;
}
