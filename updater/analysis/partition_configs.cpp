// partition_configs.cpp - RCPartitionConfigs: the start, size and type of one disk
// partition, from the first line that sfdisk lists for it.
//
// A capacity decides whether the package is accepted, so nothing here is guessed:
// an sfdisk that cannot be started, fails, or prints no line that reads whole
// gives -1, and the caller counts the room as insufficient.
#include <sys/wait.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "analysis/analysis.h"
#include "core/shell_quote.hpp"
#include "report/log.h"
#include "shell/execute.h"

namespace {

using kora::updater::kDriverSource;

constexpr int kLineSize = 64;  // one listing line: at most 63 characters are read

// The next field of `*at`: a run of characters up to a blank, a tab, a newline or
// the end; false when none is left.
bool next_field(const char **at, std::string_view *field) {
	const char *p = *at + strspn(*at, " \t");
	size_t len = strcspn(p, " \t\n");
	if (len == 0)
		return false;
	*field = std::string_view(p, len);
	*at = p + len;
	return true;
}

// A whole field as an unsigned number in `base`, at most `max`.
bool field_number(std::string_view field, int base, uint64_t max, uint64_t *value) {
	std::string text(field);
	const char *digits = base == 16 ? "0123456789abcdefABCDEF" : "0123456789";
	if (text.find_first_not_of(digits) != std::string::npos)
		return false;
	errno = 0;
	unsigned long long v = strtoull(text.c_str(), nullptr, base);
	if (errno != 0 || v > max)
		return false;
	*value = v;
	return true;
}

struct Partition {
	uint64_t start = 0;
	uint64_t sectors = 0;
	uint64_t type = 0;
};

// "<device> [*] <start> <end> <sectors> <type> <more>": every field present, the
// three used ones whole numbers, and the type followed by a blank or tab. sfdisk
// lists a bootable partition's boot flag as a field of its own ("*") after the
// device; it is skipped, so that the fields after it keep their meaning. A line
// cut by its buffer fails here unless the fields used were read whole.
bool parse_listing(const char *line, Partition *part) {
	std::string_view device, field[4];
	const char *at = line;
	if (!next_field(&at, &device))
		return false;
	const char *after_device = at;
	std::string_view flag;
	if (!next_field(&at, &flag) || flag != "*")
		at = after_device;  // no boot flag: the next field is the start
	for (std::string_view &f : field)
		if (!next_field(&at, &f))
			return false;
	return (*at == ' ' || *at == '\t') && field_number(field[0], 10, UINT_MAX, &part->start) &&
	       field_number(field[2], 10, INT64_MAX, &part->sectors) &&
	       field_number(field[3], 16, UINT_MAX, &part->type);
}

// Runs `command` and reads its first line (the rest is read and dropped, so that
// the program is never cut off). True when a line came and the program exited 0.
bool first_line_of(const char *command, char (&line)[kLineSize]) {
	FILE *pipe = popen(command, "re");
	if (pipe == nullptr) {
		UPDT_LOG_DRIVER("cannot run [%s], errno=%d", command, errno);
		return false;
	}
	bool got = fgets(line, kLineSize, pipe) != nullptr;
	char rest[256];
	while (fgets(rest, sizeof(rest), pipe) != nullptr) {
	}
	int status = pclose(pipe);
	bool exited_ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
	if (!got || !exited_ok)
		UPDT_LOG_DRIVER("[%s] %s (status 0x%X)",
		                command, got ? "failed" : "listed nothing", static_cast<unsigned>(status));
	return got && exited_ok;
}

}  // namespace

int64_t RCPartitionConfigs(int iPart, const char *szDisk, unsigned int *puStart,
                           unsigned int *puType) {
	if (szDisk == nullptr || iPart <= 0)
		return -1;
	if (strncmp(szDisk, "/dev/", 5) == 0)
		szDisk += 5;
	std::string disk = kora::shell_word(szDisk);
	char szCmd[256];
	if (!kora::updater::format_command(szCmd, sizeof(szCmd), "/sbin/sfdisk -l -uS -N%d /dev/%s",
	                                   iPart, disk.c_str())
	         .ok())
		return -1;
	char line[kLineSize];
	if (!first_line_of(szCmd, line))
		return -1;
	Partition part;
	if (!parse_listing(line, &part)) {
		line[strcspn(line, "\n")] = '\0';
		UPDT_LOG_DRIVER("[%s] listed a line that does not read: [%s]", szCmd, line);
		return -1;
	}
	if (puStart != nullptr)
		*puStart = static_cast<unsigned int>(part.start);
	if (puType != nullptr)
		*puType = static_cast<unsigned int>(part.type);
	return static_cast<int64_t>(part.sectors);
}
