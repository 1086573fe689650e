// Tests of link aggregation: bonds read from the bonding files the sandbox stages
// (/sys/class/net/<bond>/bonding, /proc/net/bonding), the slave table, and requested
// bonds written into real interface files between the recorded network stop and
// start (the network script is the recording stand-in).
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/net.h"
#include "support/allocation_faults.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/network.hpp"
#include "support/recorder.hpp"

using namespace kora::test;

namespace {

const std::string kScripts = "/etc/sysconfig/network-scripts/ifcfg-";

const char *const kBondFile =
	"DEVICE=bond0\nBOOTPROTO=static\nIPADDR=192.168.1.10\nNETMASK=255.255.255.0\nONBOOT=yes\n"
	"USERCTL=no\nBONDING_OPTS=\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"\n";
std::string SlaveFile(const std::string &name) {
	return "DEVICE=" + name + "\nBOOTPROTO=none\nONBOOT=yes\nUSERCTL=no\nMASTER=bond0\nSLAVE=yes\n";
}

KORALINKAGGR Record(const char *name, int mode, std::vector<const char *> slaves) {
	KORALINKAGGR aggr;
	memset(&aggr, 0, sizeof(aggr));
	strcpy(aggr.szName, name);
	aggr.iMode = mode;
	aggr.nSlave = static_cast<int>(slaves.size());
	for (size_t i = 0; i < slaves.size() && i < KORA_BOND_MAX_SLAVES; ++i)
		strncpy(aggr.rgszSlave[i], slaves[i], KORA_NET_NAME_SIZE - 1);
	return aggr;
}

std::vector<std::string> Slaves(const KORALINKAGGR &aggr) {
	std::vector<std::string> names;
	for (int i = 0; i < aggr.nSlave && i < KORA_BOND_MAX_SLAVES; ++i)
		names.push_back(aggr.rgszSlave[i]);
	return names;
}

// The file's lines, sorted: the keys a rewrite adds go in the hash's order.
std::vector<std::string> Lines(const std::string &path) {
	std::istringstream in(ReadFile(path));
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	std::sort(lines.begin(), lines.end());
	return lines;
}
std::vector<std::string> SortedLines(std::vector<std::string> lines) {
	std::sort(lines.begin(), lines.end());
	return lines;
}

// bond0 over eth0 and eth1 in balance-alb, with its interface files, and the
// network script recording its calls.
void StageAlbBond() {
	StageBond("bond0", {"eth1", "eth0"}, "balance-alb 6");
	WriteFile(kScripts + "bond0", kBondFile);
	WriteFile(kScripts + "eth0", SlaveFile("eth0"));
	WriteFile(kScripts + "eth1", SlaveFile("eth1"));
	InstallRecorder("/etc/rc.network");
}

std::vector<std::vector<std::string>> StopAndStart() {
	return {{"/etc/rc.network", "stop"}, {"/etc/rc.network", "start"}};
}

TEST(KORANetLinkAggrGet, ReadsTheBondAsTheKernelShowsIt) {
	struct Case {
		const char *label;
		std::string mode_line;   // "" : no mode file
		std::string status;      // "" : no status file
		int mode;
		int no_partner;
		int code;                // stored code after the (successful) read; 0 none
	} cases[] = {
		{"802.3ad, partner answered", "802.3ad 4",
		 "Bonding Mode: IEEE 802.3ad\n\tPartner Mac Address: 00:1b:21:3a:4f:5c\n", 1, 0, 0},
		{"802.3ad, no partner", "802.3ad 4", "\tPartner Mac Address: 00:00:00:00:00:00\n", 1, 1, 0},
		{"802.3ad, no partner line", "802.3ad 4", "Bonding Mode: IEEE 802.3ad\n", 1, 1, 0},
		{"802.3ad, empty address", "802.3ad 4", "\tPartner Mac Address: \n", 1, 1, 0},
		{"802.3ad, last line without newline", "802.3ad 4", "\tPartner Mac Address: 00:1b:21:3a:4f:5c",
		 1, 0, 0},
		{"802.3ad, no status file", "802.3ad 4", "", 1, 1, KORA_NET_ERR_NO_BOND_STATUS},
		{"balance-alb", "balance-alb 6", "", 2, 0, 0},
		{"active-backup", "active-backup 1", "", 3, 0, 0},
		{"balance-rr: not supported", "balance-rr 0", "", 0, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		StageBond("bond0", {"eth1", "eth0"}, c.mode_line);
		unlink("/proc/net/bonding/bond0");
		if (!c.status.empty())
			StageBondStatus("bond0", c.status);
		ClearSyslog();
		KLIBErrorSetCode(0);
		KORALINKAGGR aggr;
		memset(&aggr, 0xAA, sizeof(aggr));
		ASSERT_EQ(KORANetLinkAggrGet("bond0", &aggr), 0);
		KORALINKAGGR expected = Record("bond0", c.mode, {"eth0", "eth1"});
		expected.fNoPartner = c.no_partner;
		EXPECT_EQ(memcmp(&aggr, &expected, sizeof(aggr)), 0) << Slaves(aggr).size();
		EXPECT_EQ(KLIBErrorGet(), c.code);
		EXPECT_EQ(SyslogContains("Non-supported bonding mode [" + c.mode_line + "]"), c.mode == 0);
	}
}

TEST(KORANetLinkAggrGet, NoSuchBondIsModeZeroWithoutSlaves) {
	StageBond("bond1", {});  // a bond that lists no slave
	for (const char *name : {"bond0", "bond1"}) {
		SCOPED_TRACE(name);
		KORALINKAGGR aggr;
		memset(&aggr, 0xAA, sizeof(aggr));
		ASSERT_EQ(KORANetLinkAggrGet(name, &aggr), 0);
		KORALINKAGGR expected = Record(name, 0, {});
		EXPECT_EQ(memcmp(&aggr, &expected, sizeof(aggr)), 0);
	}
}

TEST(KORANetLinkAggrGet, FailuresAreNoAbsentBond) {
	struct Case {
		const char *label;
		std::vector<std::string> slaves;
		std::string mode_line;  // "" : none
		bool unreadable_slaves;
		int code;
	} cases[] = {
		{"no mode file", {"eth0", "eth1"}, "", false, KLIB_ERR_OPEN},
		{"empty mode file", {"eth0", "eth1"}, "\n", false, KLIB_ERR_READ},
		{"slave listed twice", {"eth0", "eth0"}, "balance-alb 6", false, KORA_NET_ERR_SLAVE_PRESENT},
		{"nine slaves", {"e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9"}, "balance-alb 6", false,
		 KORA_NET_ERR_SLAVES_FULL},
		{"slaves file unreadable", {"eth0"}, "balance-alb 6", true, KLIB_ERR_READ},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		unlink("/sys/class/net/bond0/bonding/mode");
		StageBond("bond0", c.slaves);
		if (!c.mode_line.empty())
			WriteFile("/sys/class/net/bond0/bonding/mode", c.mode_line);
		if (c.unreadable_slaves) {
			unlink("/sys/class/net/bond0/bonding/slaves");
			LinkToUnreadable("/sys/class/net/bond0/bonding/slaves");
		}
		KLIBErrorSetCode(0);
		KORALINKAGGR aggr;
		EXPECT_EQ(KORANetLinkAggrGet("bond0", &aggr), -1);
		EXPECT_EQ(KLIBErrorGet(), c.code);
	}
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetLinkAggrGet("bond0_longer_than15", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

TEST(KORANetLinkAggrOptSlaveAdd, KeepsTheTableSortedAndBounded) {
	KORALINKAGGR aggr = Record("bond0", 2, {});
	EXPECT_EQ(KORANetLinkAggrOptSlaveAdd(&aggr, "eth1"), 0);
	EXPECT_EQ(KORANetLinkAggrOptSlaveAdd(&aggr, "eth0"), 0);
	EXPECT_EQ(Slaves(aggr), (std::vector<std::string>{"eth0", "eth1"}));
	struct Case {
		const char *name;
		int code;
	} refused[] = {{"eth1", KORA_NET_ERR_SLAVE_PRESENT}, {"", KLIB_ERR_BAD_PARAMETER}};
	for (const Case &c : refused) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORANetLinkAggrOptSlaveAdd(&aggr, c.name), -1) << c.name;
		EXPECT_EQ(KLIBErrorGet(), c.code) << c.name;
	}
	EXPECT_EQ(KORANetLinkAggrOptSlaveAdd(&aggr, "eth2abcdefghijklmnop"), 0);  // cut to 15
	for (const char *name : {"a", "b", "c", "d", "e"})
		EXPECT_EQ(KORANetLinkAggrOptSlaveAdd(&aggr, name), 0);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetLinkAggrOptSlaveAdd(&aggr, "f"), -1);
	EXPECT_EQ(KLIBErrorGet(), KORA_NET_ERR_SLAVES_FULL);
	EXPECT_EQ(Slaves(aggr), (std::vector<std::string>{"a", "b", "c", "d", "e", "eth0", "eth1",
	                                                  "eth2abcdefghijk"}));
}

TEST(KORANetLinkAggrPhyGet, PushesTheKernelsSlaveNames) {
	StageBond("bond0", {"eth1", "eth0"});
	PKLIBSZLIST list = PslKLIBSzListAlloc(0);
	KORALINKAGGR aggr = Record("bond0", 0, {});
	EXPECT_EQ(KORANetLinkAggrPhyGet(&aggr, &list), 2);
	EXPECT_STREQ(SzKLIBSzListGet(list, 0), "eth1");
	EXPECT_STREQ(SzKLIBSzListGet(list, 1), "eth0");
	KORALINKAGGR none = Record("bond7", 0, {});
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetLinkAggrPhyGet(&none, &list), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	KLIBSzListFree(list);
}

TEST(KORANetLinkAggrSet, RequestAsItRunsChangesNothing) {
	StageAlbBond();
	KORALINKAGGR aggr;
	ASSERT_EQ(KORANetLinkAggrGet("bond0", &aggr), 0);
	EXPECT_EQ(KORANetLinkAggrSet(&aggr), 0);
	EXPECT_TRUE(RecordedCalls().empty());
	EXPECT_EQ(ReadFile(kScripts + "bond0"), kBondFile);
}

// balance-alb to active-backup: the old bond dissolved, the new one created from
// eth0's settings (which the dissolve gave it), both slaves enslaved again.
TEST(KORANetLinkAggrSet, ModeChangeRewritesTheFilesBetweenStopAndStart) {
	StageAlbBond();
	KORALINKAGGR aggr;
	ASSERT_EQ(KORANetLinkAggrGet("bond0", &aggr), 0);
	aggr.iMode = KORA_BOND_MODE_ACTIVE_BACKUP;
	EXPECT_EQ(KORANetLinkAggrSet(&aggr), 0);
	EXPECT_EQ(RecordedArgv(), StopAndStart());
	EXPECT_EQ(Lines(kScripts + "bond0"),
	          SortedLines({"DEVICE=bond0", "BOOTPROTO=static", "IPADDR=192.168.1.10",
	                       "NETMASK=255.255.255.0", "ONBOOT=yes", "USERCTL=no",
	                       "BONDING_OPTS=\"mode=active-backup use_carrier=0 miimon=100 updelay=100 "
	                       "primary=eth0\""}));
	for (const char *slave : {"eth0", "eth1"}) {
		SCOPED_TRACE(slave);
		EXPECT_EQ(Lines(kScripts + slave),
		          SortedLines({std::string("DEVICE=") + slave, "BOOTPROTO=none", "ONBOOT=yes",
		                       "USERCTL=no", "MASTER=bond0", "SLAVE=yes"}));
		EXPECT_FALSE(FileExists(kScripts + slave + ".saved"));
	}
}

// Four processes change the same bond at once: the changes take turns, each one's
// files rewritten between its own network stop and start (the network script logs
// each call's start and end and takes a while), and the files end as one change
// leaves them.
TEST(KORANetLinkAggrSet, ConcurrentChangesTakeTurns) {
	StageAlbBond();
	WriteFile("/etc/rc.network",
	          "#!/bin/sh\necho \"$1 begin\" >> /tmp/rc.log\nsleep 0.05\necho \"$1 end\" >> /tmp/rc.log\n", 0755);
	std::vector<pid_t> writers;
	for (int w = 0; w < 4; ++w) {
		const pid_t pid = fork();
		if (pid == 0) {
			KORALINKAGGR aggr = Record("bond0", KORA_BOND_MODE_ACTIVE_BACKUP, {"eth0", "eth1"});
			_exit(KORANetLinkAggrSet(&aggr) == 0 ? 0 : 1);
		}
		writers.push_back(pid);
	}
	for (pid_t pid : writers) {
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	std::string expected;
	for (int w = 0; w < 4; ++w)
		expected += "stop begin\nstop end\nstart begin\nstart end\n";
	EXPECT_EQ(ReadFile("/tmp/rc.log"), expected);
	EXPECT_EQ(Lines(kScripts + "bond0"),
	          SortedLines({"DEVICE=bond0", "BOOTPROTO=static", "IPADDR=192.168.1.10",
	                       "NETMASK=255.255.255.0", "ONBOOT=yes", "USERCTL=no",
	                       "BONDING_OPTS=\"mode=active-backup use_carrier=0 miimon=100 updelay=100 "
	                       "primary=eth0\""}));
}

// A request of mode 0 without slaves dissolves the running bond with the slaves
// the kernel lists: the first gets the bond's address settings.
TEST(KORANetLinkAggrSet, DissolveGivesTheFirstSlaveTheBondsSettings) {
	StageAlbBond();
	KORALINKAGGR request = Record("bond0", 0, {});
	EXPECT_EQ(KORANetLinkAggrSet(&request), 0);
	EXPECT_EQ(RecordedArgv(), StopAndStart());
	EXPECT_FALSE(FileExists(kScripts + "bond0"));
	EXPECT_EQ(Lines(kScripts + "eth0"),
	          SortedLines({"DEVICE=eth0", "BOOTPROTO=static", "IPADDR=192.168.1.10",
	                       "NETMASK=255.255.255.0", "ONBOOT=yes"}));
	EXPECT_EQ(Lines(kScripts + "eth1"), SortedLines({"DEVICE=eth1", "BOOTPROTO=dhcp", "ONBOOT=yes"}));
	EXPECT_EQ(ReadFile(kScripts + "eth0.saved"), SlaveFile("eth0"));  // the copies stay
}

// Refused before the network is stopped or the running bond touched.
TEST(KORANetLinkAggrSet, InvalidRequestIsRefusedBeforeAnythingRuns) {
	StageAlbBond();
	struct Case {
		const char *label;
		KORALINKAGGR request;
	} cases[] = {
		{"one slave", Record("bond0", 1, {"eth0"})},
		{"no slave", Record("bond0", 3, {})},
		{"mode 4", Record("bond0", 4, {"eth0", "eth1"})},
		{"mode -1", Record("bond0", -1, {"eth0", "eth1"})},
		{"slave name reaching a shell", Record("bond0", 3, {"eth0", "eth1;touch /tmp/x"})},
		{"blank in a name", Record("bond0", 3, {"eth0", "eth 1"})},
		{"empty slave name", Record("bond0", 3, {"eth0", ""})},
		{"slave named twice", Record("bond0", 3, {"eth0", "eth0"})},
		{"slave is the bond", Record("bond0", 3, {"eth0", "bond0"})},
		{"bond name a path", Record("../x", 3, {"eth0", "eth1"})},
		{"nine slaves", [] {
			 KORALINKAGGR r = Record("bond0", 3, {"a", "b", "c", "d", "e", "f", "g", "h"});
			 r.nSlave = 9;
			 return r;
		 }()},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORANetLinkAggrSet(&c.request), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
		EXPECT_TRUE(RecordedCalls().empty());
		EXPECT_EQ(ReadFile(kScripts + "bond0"), kBondFile);
		EXPECT_EQ(ReadFile(kScripts + "eth0"), SlaveFile("eth0"));
		EXPECT_FALSE(FileExists("/tmp/x"));
	}
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetLinkAggrSet(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// A create that fails part way puts back only what it saved itself: eth1 had no
// file (the one it got goes again) and a stale eth1.saved of an earlier call stays
// where it was; eth2's rewrite fails (its name is a mount point, so no file can be
// renamed onto it).
TEST(KORANetLinkAggrSet, FailedCreateRestoresOnlyItsOwnCopies) {
	InstallRecorder("/etc/rc.network");
	WriteFile(kScripts + "eth0", "DEVICE=eth0\nBOOTPROTO=static\nIPADDR=10.0.0.5\n");
	WriteFile(kScripts + "eth1.saved", "STALE\n");
	MakeRenameBusy(kScripts + "eth2", "DEVICE=eth2\nBOOTPROTO=dhcp\n");
	KORALINKAGGR request = Record("bond0", 1, {"eth0", "eth1", "eth2"});
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetLinkAggrSet(&request), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_RENAME);
	EXPECT_EQ(RecordedArgv(), StopAndStart());
	EXPECT_EQ(ReadFile(kScripts + "eth0"), "DEVICE=eth0\nBOOTPROTO=static\nIPADDR=10.0.0.5\n");
	EXPECT_FALSE(FileExists(kScripts + "eth1"));
	EXPECT_EQ(ReadFile(kScripts + "eth1.saved"), "STALE\n");
	EXPECT_EQ(ReadFile(kScripts + "eth2"), "DEVICE=eth2\nBOOTPROTO=dhcp\n");
	EXPECT_FALSE(FileExists(kScripts + "bond0"));
}

// A dissolve that fails part way gives the first slave back its own file, not the
// bond's copy that had been put over it.
TEST(KORANetLinkAggrSet, FailedDissolvePutsTheFirstSlavesOwnFileBack) {
	StageAlbBond();
	MakeRenameBusy(kScripts + "eth1", SlaveFile("eth1"));
	KORALINKAGGR request = Record("bond0", 0, {});
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORANetLinkAggrSet(&request), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_RENAME);
	EXPECT_EQ(RecordedArgv(), StopAndStart());
	EXPECT_EQ(ReadFile(kScripts + "eth0"), SlaveFile("eth0"));
	EXPECT_EQ(ReadFile(kScripts + "eth1"), SlaveFile("eth1"));
	EXPECT_EQ(ReadFile(kScripts + "bond0"), kBondFile);
}

// balance-alb to active-backup when a file of the change cannot be saved or
// rewritten: the change stops, and every file stands as before it (the bond's
// address settings included); the network is still stopped and started around it.
TEST(KORANetLinkAggrSet, FailedModeChangeLeavesEveryFileAsItWas) {
	const std::string scripts = "/etc/sysconfig/network-scripts";
	struct Case {
		const char *label;
		std::function<void()> fault;     // after the files are staged
		const char *second_slave;        // of the request
		std::vector<std::string> names;  // in network-scripts afterwards
	} cases[] = {
		{"a slave's file is a directory",
		 [] {
			 unlink((kScripts + "eth1").c_str());
			 WriteFile(kScripts + "eth1/keep", "");
		 },
		 "eth1", {"ifcfg-bond0", "ifcfg-eth0", "ifcfg-eth1"}},
		{"the disk is full", [&scripts] { FillUp(scripts); }, "eth1",
		 {"filler", "ifcfg-bond0", "ifcfg-eth0", "ifcfg-eth1"}},
		// The dissolve goes through, then the create fails on eth2's rewrite.
		{"a rewrite fails after the dissolve", [] { MakeRenameBusy(kScripts + "eth2", SlaveFile("eth2")); },
		 "eth2", {"ifcfg-bond0", "ifcfg-eth0", "ifcfg-eth1", "ifcfg-eth2"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		MountTmpfs(scripts);
		StageAlbBond();
		c.fault();
		unlink("/sim/programs.log");
		KORALINKAGGR aggr;
		ASSERT_EQ(KORANetLinkAggrGet("bond0", &aggr), 0);
		aggr.iMode = KORA_BOND_MODE_ACTIVE_BACKUP;
		strcpy(aggr.rgszSlave[1], c.second_slave);
		EXPECT_EQ(KORANetLinkAggrSet(&aggr), -1);
		EXPECT_EQ(RecordedArgv(), StopAndStart());
		EXPECT_EQ(ReadFile(kScripts + "bond0"), kBondFile);
		EXPECT_EQ(ReadFile(kScripts + "eth0"), SlaveFile("eth0"));
		if (std::string(c.second_slave) == "eth2") {
			EXPECT_EQ(ReadFile(kScripts + "eth1"), SlaveFile("eth1"));
			EXPECT_EQ(ReadFile(kScripts + "eth2"), SlaveFile("eth2"));
		}
		// Nothing else is left but what eth2's fault keeps beside it: no rename
		// reaches a mount point, neither the rewrite's nor the one of the copy back.
		std::vector<std::string> names = DirNames(scripts);
		std::erase_if(names, [](const std::string &name) { return name.starts_with("ifcfg-eth2."); });
		EXPECT_EQ(names, c.names);
		ASSERT_EQ(umount2(scripts.c_str(), MNT_DETACH), 0);
	}
}

// balance-alb to active-backup running out of memory at any allocation, from the
// first on: no exception out of the call, and the network started again whenever
// it was stopped. The change is whole or not at all: -1 with 0x0200 and every file
// as it was, or (memory running out only as the copies are dropped) 0 with the new
// files.
TEST(KORANetLinkAggrSet, OutOfMemoryAnywhereLeavesEveryFileAsItWas) {
	const std::string scripts = "/etc/sysconfig/network-scripts";
	for (long n = 0;; ++n) {
		SCOPED_TRACE("allocations before the failure: " + std::to_string(n));
		MountTmpfs(scripts);
		StageAlbBond();
		KORALINKAGGR aggr;
		ASSERT_EQ(KORANetLinkAggrGet("bond0", &aggr), 0);
		aggr.iMode = KORA_BOND_MODE_ACTIVE_BACKUP;
		unlink("/sim/programs.log");
		KLIBErrorSetCode(0);
		int rc = 0;
		bool failed = false;
		{
			FailAllocationsFrom out_of_memory(n);
			rc = KORANetLinkAggrSet(&aggr);
			failed = out_of_memory.failed();
		}
		std::vector<std::vector<std::string>> calls = RecordedArgv();
		EXPECT_TRUE(calls.empty() || calls == StopAndStart());
		if (rc == 0) {
			EXPECT_EQ(calls, StopAndStart());
			EXPECT_NE(ReadFile(kScripts + "bond0").find("mode=active-backup"), std::string::npos);
		} else {
			EXPECT_EQ(rc, -1);
			EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OUT_OF_MEMORY);
			EXPECT_EQ(ReadFile(kScripts + "bond0"), kBondFile);
			EXPECT_EQ(ReadFile(kScripts + "eth0"), SlaveFile("eth0"));
			EXPECT_EQ(ReadFile(kScripts + "eth1"), SlaveFile("eth1"));
		}
		ASSERT_EQ(umount2(scripts.c_str(), MNT_DETACH), 0);
		if (!failed) {  // past the change's last allocation
			EXPECT_GT(n, 10);
			break;
		}
		if (HasFailure())
			break;
	}
}

}  // namespace
