// ftp_write_only.cpp - configuration step 16 (fFtpWriteOnly): the share option
// "ftp write only" of smb.conf becomes the three finer "ftp disable" options. A line
// naming the option is dropped; when it also says "yes", the three lines that deny
// listing, changing and downloading take its place. Every other line is copied as
// it is.
//
// The new smb.conf goes in through the atomic writer with the old file's owner and
// mode, and only when every line was read and written: a full disk never leaves a
// short smb.conf (and every share gone). Failures are logged; the migration logs
// the step's own message and goes on.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "kora/share.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

constexpr const char *kOption = "ftp write only";
constexpr const char kDisabled[] =
    "\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n";

void log_open_failed(const char *path, int err) {
	UPDT_LOG_DRIVER_PAREN("Failed to open %s (%s)", path, std::strerror(err));
}

// The line as it goes into the new file: unchanged, replaced or dropped.
kora::Status convert_line(kora::AtomicFile &out, const char *line, size_t size) {
	if (std::strstr(line, kOption) == nullptr)
		return out.write(line, size);
	if (std::strstr(line, "yes") != nullptr)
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
		UPDT_LOG_DRIVER_PAREN("Failed to write %s (%s)", out.temp_path().c_str(), st.error_text());
		return false;
	}
	if (std::ferror(in) != 0) {
		UPDT_LOG_DRIVER_PAREN("Failed to read %s (%s)", SZF_SHARE_SMB_CONF, std::strerror(read_errno));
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
		log_open_failed(SZF_SHARE_SMB_CONF ".XXXXXX", s.sys_errno());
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

int ConvertFTPWriteOnlyFlag(void) { return convert_smb_conf() ? 0 : -1; }
