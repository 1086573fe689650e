// log_set_log_conf.cpp - KORALogSetLogConf: /etc/koralog.conf with its 14 default
// lines (each class's file and a maximum of 65536 bytes).
#include <cstdio>

#include "core/atomic_file.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "kora/eventlog.h"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

// The settings file's mode: readable by the programs that read the logs, written by root.
constexpr mode_t kLogConfMode = 0644;

constexpr int kDefaultSize = 65536;

// The files in the order of the written lines, each followed by its size key.
constexpr struct {
	const char *file_key;
	const char *size_key;
	const char *file;
} kDefaults[] = {
    {"syslogfile", "syslogfilesize_MAX", "/var/log/korasys.log"},
    {"manlogfile", "manlogfilesize_MAX", "/var/log/koraman1.log"},
    {"connlogfile", "connlogfilesize_MAX", "/var/log/koraconn.log"},
    {"bkplogfile", "bkplogfilesize_MAX", "/var/log/korabackup.log"},
    {"copylogfile", "copylogfilesize_MAX", "/var/log/koracopy.log"},
    {"netbkplogfile", "netbkplogfilesize_MAX", "/var/log/koranetbkp.log"},
    {"surlogfile", "surlogfilesize_MAX", "/var/log/korasur.log"},
};

Status write_lines(FILE *out) noexcept {
	for (const auto &row : kDefaults) {
		if (std::fprintf(out, "%s\t=\t\"%s\"\n", row.file_key, row.file) < 0 ||
		    std::fprintf(out, "%s\t=\t\"%d\"\n", row.size_key, kDefaultSize) < 0)
			return Status::FromErrno(KLIB_ERR_WRITE);
	}
	return Status::Ok();
}

}  // namespace

Status write_default_settings() noexcept {
	AtomicFile out;
	Status status = out.open(SZF_KORA_LOG_CONF, FileAttributes::process_owned(kLogConfMode));
	if (!status.ok())
		return Status::Fail(KLIB_ERR_OPEN, status.sys_errno());
	status = write_lines(out.stream());
	if (status.ok())
		status = out.commit();
	if (!status.ok() && status.code() != KLIB_ERR_WRITE)
		return Status::Fail(KLIB_ERR_WRITE, status.sys_errno());
	return status;
}

}  // namespace kora::eventlog

extern "C" KORA_EXPORT int KORALogSetLogConf(void) {
	const kora::Status status = kora::eventlog::write_default_settings();
	return status.ok() ? 0 : KORA_FAIL(status);
}
