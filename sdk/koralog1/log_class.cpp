// log_class.cpp - which file and which maximum each log class has, and the
// process-wide maximum the next record is placed under.
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

// Classes 1 to 8; class 2 writes into the system log, class 4 has no log.
constexpr LogClass kClasses[] = {
    {1, "syslogfile", "syslogfilesize_MAX", "/var/log/korasys.log", 131072, 1, false},
    {2, "syslogfile", "syslogfilesize_MAX", "/var/log/korasys.log", 131072, 1, false},
    {3, "connlogfile", "connlogfilesize_MAX", "/var/log/koraconn.log", 65536, 3, true},
    {4, nullptr, nullptr, nullptr, 0, 4, false},
    {5, "bkplogfile", "bkplogfilesize_MAX", "/var/log/korabackup.log", 65536, 5, true},
    {6, "copylogfile", "copylogfilesize_MAX", "/var/log/koracopy.log", 65536, 6, true},
    {7, "netbkplogfile", "netbkplogfilesize_MAX", "/var/log/koranetbkp.log", 65536, 7, true},
    {8, "surlogfile", "surlogfilesize_MAX", "/var/log/korasur.log", 65536, 8, true},
};

// The size change's own table: fixed files, no settings (class 2 names a file no
// record is written to).
constexpr const char *kSizeChangeFiles[] = {
    "/var/log/korasys.log",  "/var/log/koraman1.log",   "/var/log/koraconn.log",
    nullptr,                 "/var/log/korabackup.log", "/var/log/koracopy.log",
    "/var/log/koranetbkp.log", "/var/log/korasur.log",
};

int32_t g_current_max = 0;

bool in_range(int log_class) noexcept { return log_class >= 1 && log_class <= 8; }

}  // namespace

const LogClass *log_class_row(int log_class) noexcept {
	if (!in_range(log_class) || kClasses[log_class - 1].file_key == nullptr)
		return nullptr;
	return &kClasses[log_class - 1];
}

const char *size_change_file(int log_class) noexcept {
	return in_range(log_class) ? kSizeChangeFiles[log_class - 1] : nullptr;
}

void set_current_max(int32_t max) noexcept { g_current_max = max; }

int32_t current_max() noexcept { return g_current_max; }

}  // namespace kora::eventlog
