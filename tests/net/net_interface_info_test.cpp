// Tests of the interface lister on real interfaces of the sandbox: the kinds with
// a staged bond, the maximum and counting, the fields of each entry, refusals.
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/net.h"
#include "support/appliance.hpp"
#include "support/network.hpp"

using namespace kora::test;

namespace {

using Names = std::vector<std::string>;

Names NamesOf(const KORANETIFINFO *entries, int count) {
	Names names;
	for (int i = 0; i < count; ++i)
		names.emplace_back(entries[i].szName);
	return names;
}

// lo, eth0 and eth1 enslaved to bond0, and a port that is down; in /proc/net/dev
// order eth1, bond0, eth0, eth2, so that the sort shows.
class KORANetGetInterfaceInfoBonded : public testing::Test {
 protected:
	KORANetGetInterfaceInfoBonded()
	    : net_({{.name = "eth1"}, {.name = "bond0"}, {.name = "eth0"},
	            {.name = "eth2", .up = false}}) {
		StageBond("bond0", {"eth0", "eth1"});
	}
	TestNetwork net_;
};

TEST_F(KORANetGetInterfaceInfoBonded, EachKindHidesItsInterfaces) {
	struct Case {
		int kind;
		Names expected;
	} cases[] = {
	    {KORA_NET_KIND_NO_MASTER, {"eth0", "eth1"}},
	    {KORA_NET_KIND_NO_SLAVE, {"bond0"}},
	    {KORA_NET_KIND_ALL, {"bond0", "eth0", "eth1"}},
	    {5, {"bond0", "eth0", "eth1"}},
	    {-1, {"bond0", "eth0", "eth1"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.kind);
		KORANETIFINFO entries[8];
		int count = KORANetGetInterfaceInfo(entries, 8, c.kind);
		ASSERT_GE(count, 0);
		EXPECT_EQ(NamesOf(entries, count), c.expected);
		// Counting alone gives the same number.
		EXPECT_EQ(KORANetGetInterfaceInfo(nullptr, 8, c.kind), count);
	}
}

TEST_F(KORANetGetInterfaceInfoBonded, BondFlagsAndLinkAreReported) {
	KORANETIFINFO entries[8];
	ASSERT_EQ(KORANetGetInterfaceInfo(entries, 8, KORA_NET_KIND_ALL), 3);
	struct Case {
		int index;
		int bond_flags;
	} cases[] = {{0, IFF_MASTER}, {1, IFF_SLAVE}, {2, IFF_SLAVE}};
	for (const Case &c : cases) {
		const KORANETIFINFO &entry = entries[c.index];
		SCOPED_TRACE(entry.szName);
		EXPECT_EQ(entry.iFlags & (IFF_MASTER | IFF_SLAVE), c.bond_flags);
		EXPECT_EQ(entry.iFlags & (IFF_UP | IFF_RUNNING), IFF_UP | IFF_RUNNING);
		EXPECT_EQ(entry.iLink, KORA_NET_LINK_RUNNING);
	}
}

TEST_F(KORANetGetInterfaceInfoBonded, MaximumCutsInFileOrderBeforeTheSort) {
	struct Case {
		int max;
		Names expected;  // /proc/net/dev order: eth1, bond0, eth0
	} cases[] = {
	    {0, {}},
	    {1, {"eth1"}},
	    {2, {"bond0", "eth1"}},
	    {3, {"bond0", "eth0", "eth1"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.max);
		KORANETIFINFO entries[8];
		memset(entries, 0x5A, sizeof(entries));
		int count = KORANetGetInterfaceInfo(entries, c.max, KORA_NET_KIND_ALL);
		EXPECT_EQ(NamesOf(entries, count), c.expected);
		EXPECT_EQ(KORANetGetInterfaceInfo(nullptr, c.max, KORA_NET_KIND_ALL), count);
		// Entries beyond the count keep the caller's bytes.
		for (int i = count; i < 8; ++i)
			EXPECT_EQ(entries[i].szName[0], 0x5A) << i;
	}
}

TEST(KORANetGetInterfaceInfo, EntryFieldsComeFromTheControls) {
	TestNetwork net({{.name = "eth0", .mac = "02:11:22:33:44:55", .ipv4 = "192.168.1.10"},
	                 {.name = "eth1", .mac = "02:66:77:88:99:aa"}});
	KORANETIFINFO entries[2];
	memset(entries, 'x', sizeof(entries));
	ASSERT_EQ(KORANetGetInterfaceInfo(entries, 2, KORA_NET_KIND_ALL), 2);
	const unsigned char mac0[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	const unsigned char mac1[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xaa};
	EXPECT_STREQ(entries[0].szName, "eth0");
	EXPECT_EQ(memcmp(entries[0].rgbMac, mac0, 6), 0);
	EXPECT_STREQ(entries[0].szIp, "192.168.1.10");
	EXPECT_STREQ(entries[1].szName, "eth1");
	EXPECT_EQ(memcmp(entries[1].rgbMac, mac1, 6), 0);
	// No IPv4 address: szIp keeps the caller's bytes, all of them.
	for (char c : entries[1].szIp)
		ASSERT_EQ(c, 'x');
	// A name is written whole, the rest of its field zero.
	for (size_t i = strlen("eth1"); i < sizeof(entries[1].szName); ++i)
		ASSERT_EQ(entries[1].szName[i], '\0');
}

// The name table holds more names than the callers' 8: a ninth and tenth port are
// seen when the caller's maximum allows.
TEST(KORANetGetInterfaceInfo, MoreThanEightInterfacesAreSeen) {
	std::vector<TestInterface> ports;
	for (int i = 0; i < 10; ++i)
		ports.push_back({.name = "eth" + std::to_string(i)});
	TestNetwork net(ports);
	KORANETIFINFO entries[16];
	ASSERT_EQ(KORANetGetInterfaceInfo(entries, 16, KORA_NET_KIND_ALL), 10);
	EXPECT_STREQ(entries[2].szName, "eth2");
	EXPECT_STREQ(entries[9].szName, "eth9");
	EXPECT_EQ(KORANetGetInterfaceInfo(entries, 8, KORA_NET_KIND_ALL), 8);
}

TEST(KORANetGetInterfaceInfo, LoopbackAloneListsNothing) {
	KORANETIFINFO entry;
	EXPECT_EQ(KORANetGetInterfaceInfo(&entry, 8, KORA_NET_KIND_ALL), 0);
}

TEST(KORANetGetInterfaceInfo, RefusesNegativeMaximumAndKinds0And4) {
	struct Case {
		int max;
		int kind;
	} cases[] = {{-1, KORA_NET_KIND_ALL}, {8, 0}, {8, 4}, {0, 0}};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.max << " " << c.kind);
		KLIBErrorSetCode(0);
		KORANETIFINFO entries[8];
		EXPECT_EQ(KORANetGetInterfaceInfo(entries, c.max, c.kind), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
}

// Runs `body` in a child whose /proc/net/dev (in its own mount namespace) holds
// `text`; gives body's result, or 99 when the file could not be replaced.
int WithProcNetDev(const std::string &text, const std::function<int()> &body) {
	return RunInChild([&] {
		if (unshare(CLONE_NEWNS) != 0 || mount("none", "/proc/self/net", "tmpfs", 0, nullptr) != 0)
			return 99;
		WriteFile("/proc/self/net/dev", text);
		return body();
	});
}

// The table's bounds: names longer than the kernel gives, lines without ':', the
// rest of an over-long line and lines beyond the table's 64 name no interface; a
// NUL inside a line hides no line after it.
TEST(KORANetGetInterfaceInfo, NameTableIsBounded) {
	TestNetwork net({{.name = "eth0"}, {.name = "eth1"}, {.name = "eth2"}, {.name = "eth3"}});
	const std::string stats = ": 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
	struct Case {
		const char *label;
		std::string lines;  // after the two header lines
		int count;          // interfaces listed
	} cases[] = {
	    {"plain", "eth0" + stats + "  eth1" + stats + "\teth2" + stats, 3},
	    {"no colon", "eth0" + stats + "eth1 0 0 0\n", 1},
	    {"16-character name", "eth0" + stats + "eth1abcdefghijkl" + stats, 1},
	    {"over-long line", "eth0: " + std::string(600, '0') + "\neth1" + stats, 2},
	    {"rest of an over-long line", "x" + std::string(506, ' ') + "eth1" + stats, 0},
	    // A NUL inside a line ends its text there, not the line: the next one reads.
	    {"NUL inside a line", "eth0: 0" + std::string(1, '\0') + " 0 0\neth1" + stats, 2},
	    {"beyond the table", [&] {
		     std::string lines;
		     for (int i = 0; i < KORA_NET_NAME_TABLE_SIZE; ++i)
			     lines += "none" + std::to_string(i) + stats;
		     return lines + "eth3" + stats;
	     }(), 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		std::string file = "Inter-|   Receive\n face |bytes\n" + c.lines;
		EXPECT_EQ(WithProcNetDev(file, [] { return KORANetGetInterfaceInfo(nullptr, 64, 3); }),
		          c.count);
	}
}

// /proc/net/dev replaced, in a child's own mount namespace, by an empty tmpfs
// (no such file) or by one whose "dev" is a directory (a read error).
TEST(KORANetGetInterfaceInfo, UnreadableInterfaceFileFailsWithItsCode) {
	struct Case {
		bool dev_is_directory;
		int code;
	} cases[] = {{false, KLIB_ERR_OPEN}, {true, KLIB_ERR_READ}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.dev_is_directory);
		int code = RunInChild([&] {
			if (unshare(CLONE_NEWNS) != 0 ||
			    mount("none", "/proc/self/net", "tmpfs", 0, nullptr) != 0 ||
			    (c.dev_is_directory && mkdir("/proc/self/net/dev", 0755) != 0))
				return 99;
			KORANETIFINFO entries[8];
			if (KORANetGetInterfaceInfo(entries, 8, KORA_NET_KIND_ALL) != -1)
				return 98;
			return KLIBErrorGet() >> 8;
		});
		EXPECT_EQ(code, c.code >> 8);
	}
	EXPECT_TRUE(SyslogContains("read /proc/net/dev: No such file or directory, koraerr=0x0900"));
	EXPECT_TRUE(SyslogContains("read /proc/net/dev: Is a directory, koraerr=0x0A00"));
}

}  // namespace
