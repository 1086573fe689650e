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
#include "analysis/sfdisk_listing.h"
#include "core/shell_quote.hpp"
#include "report/log.h"
#include "shell/execute.h"

namespace {

using kora::updater::kDriverSource;

constexpr int kLineSize = kora::updater::kSfdiskLineSize;

// Runs `command` and reads its first line (the rest is read and dropped, so that
// the program is never cut off). True when a line came and the program exited 0.
bool first_line_of(const char *command, char (&line)[kLineSize]) {
	FILE *pipe = popen(command, "re");
	if (pipe == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource), "cannot run [%s], errno=%d",
		              command, errno);
		return false;
	}
	bool got = fgets(line, kLineSize, pipe) != nullptr;
	char rest[256];
	while (fgets(rest, sizeof(rest), pipe) != nullptr) {
	}
	int status = pclose(pipe);
	bool exited_ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
	if (!got || !exited_ok)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource), "[%s] %s (status 0x%X)",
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
	kora::updater::SfdiskPartition part;
	if (!kora::updater::parse_sfdisk_line(line, &part)) {
		line[strcspn(line, "\n")] = '\0';
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "[%s] listed a line that does not read: [%s]", szCmd, line);
		return -1;
	}
	if (puStart != nullptr)
		*puStart = static_cast<unsigned int>(part.start);
	if (puType != nullptr)
		*puType = static_cast<unsigned int>(part.type);
	return static_cast<int64_t>(part.sectors);
}
