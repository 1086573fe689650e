// RCPartitionConfigs against the sfdisk stand-in: the fields of the listing line,
// the disk name with or without /dev/, and lines that do not read whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "analysis/analysis.h"
#include "support/appliance.hpp"
#include "support/programs.hpp"

using namespace kora::test;

namespace {

TEST(RCPartitionConfigs, ReadsStartSizeAndType) {
	InstallStandIn("/sbin/sfdisk");
	WriteFile("/sim/sfdisk",
	          "/dev/hda 1 print /dev/hda1            63    220062    220000  83  Linux\n"
	          "/dev/hda 2 print /dev/hda2   *    220063    440062    220000\t82  Linux swap\n"
	          "/dev/hda 3 print /dev/hda3\t1333332\t1440000\t106669\tfd\tLinux raid autodetect\n");
	struct Case {
		int part;
		const char *disk;
		int64_t sectors;
		unsigned start, type;
	} cases[] = {
	    {1, "/dev/hda", 220000, 63, 0x83},
	    {1, "hda", 220000, 63, 0x83},
	    {3, "hda", 106669, 1333332, 0xFD},
	    {2, "hda", 220000, 220063, 0x82},  // bootable: its flag is a field of its own
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.part) + " " + c.disk);
		unsigned start = 0, type = 0;
		EXPECT_EQ(RCPartitionConfigs(c.part, c.disk, &start, &type), c.sectors);
		EXPECT_EQ(start, c.start);
		EXPECT_EQ(type, c.type);
	}
	EXPECT_EQ(ReadFile("/sim/sfdisk.log"),
	          "-l -uS -N1 /dev/hda\n-l -uS -N1 /dev/hda\n-l -uS -N3 /dev/hda\n-l -uS -N2 /dev/hda\n");
}

TEST(RCPartitionConfigs, RefusesWhatDoesNotReadWhole) {
	InstallStandIn("/sbin/sfdisk");
	struct Case {
		const char *label;
		std::string line;  // the listing line of partition 1
	} cases[] = {
	    {"no sixth field", "/dev/hda1 63 220062 220000 83"},
	    {"four fields", "/dev/hda1 63 220062 220000"},
	    {"start not a number", "/dev/hda1 6x3 220062 220000 83 Linux"},
	    {"boot flag without its start", "/dev/hda1 * 220062 220000 83 Linux"},
	    {"another mark than the boot flag", "/dev/hda1 + 63 220062 220000 83 Linux"},
	    {"size not a number", "/dev/hda1 63 220062 2200x0 83 Linux"},
	    {"type not hexadecimal", "/dev/hda1 63 220062 220000 8g Linux"},
	    {"start beyond 32 bits", "/dev/hda1 4294967296 220062 220000 83 Linux"},
	    {"size beyond 63 bits", "/dev/hda1 63 220062 9223372036854775808 83 Linux"},
	    // Cut by the 64-byte line buffer inside the fields it needs.
	    {"cut line", "/dev/hda1" + std::string(40, ' ') + "63 220062 220000 83 Linux"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		WriteFile("/sim/sfdisk", "/dev/hda 1 print " + c.line + "\n");
		unsigned start = 7, type = 7;
		EXPECT_EQ(RCPartitionConfigs(1, "hda", &start, &type), -1);
		EXPECT_EQ(start, 7u);
		EXPECT_EQ(type, 7u);
	}
	EXPECT_TRUE(SyslogContains("listed a line that does not read: [/dev/hda1 6x3 220062"));
	// A long line whose needed fields came whole reads.
	WriteFile("/sim/sfdisk", "/dev/hda 1 print /dev/hda1 63 220062 220000 83 " +
	                             std::string(100, 'x') + "\n");
	EXPECT_EQ(RCPartitionConfigs(1, "hda", nullptr, nullptr), 220000);
}

TEST(RCPartitionConfigs, ArgumentsAndTheDiskNameAsData) {
	InstallStandIn("/sbin/sfdisk");
	WriteFile("/sim/sfdisk", "/dev/hda 1 print /dev/hda1 63 220062 220000 83 Linux\n");
	EXPECT_EQ(RCPartitionConfigs(0, "hda", nullptr, nullptr), -1);
	EXPECT_EQ(RCPartitionConfigs(-1, "hda", nullptr, nullptr), -1);
	EXPECT_EQ(RCPartitionConfigs(1, nullptr, nullptr, nullptr), -1);
	EXPECT_FALSE(FileExists("/sim/sfdisk.log"));  // nothing was run
	// Every character of the name reaches sfdisk as data: nothing else runs.
	EXPECT_EQ(RCPartitionConfigs(1, "hda $(touch /tmp/injected);x", nullptr, nullptr), -1);
	EXPECT_FALSE(FileExists("/tmp/injected"));
	EXPECT_EQ(ReadFile("/sim/sfdisk.log"), "-l -uS -N1 /dev/hda $(touch /tmp/injected);x\n");
	// A name too long for the command's buffer is not run cut short.
	EXPECT_EQ(RCPartitionConfigs(1, std::string(300, 'a').c_str(), nullptr, nullptr), -1);
	EXPECT_TRUE(SyslogContains("command too long, not run"));
}

}  // namespace
