// Whole update runs on RedBoot flash through the configuration migration: the run
// whose migration fails rolls the flash back (code 17); runs from old installed
// builds migrate the fixture's settings files, crontab and bond (the network script
// is the recording stand-in, the interfaces real ones of the sandbox).
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kora/autoblock.h"
#include "kora/file.h"
#include "support/block_list.hpp"
#include "support/ring_log.hpp"
#include "support/signal_log.hpp"
#include "support/smtp.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/flash.hpp"
#include "support/network.hpp"
#include "support/recorder.hpp"
#include "updater/flash_fixture.hpp"
#include "updater/update_fixture.hpp"

using namespace kora::test;

namespace {

constexpr const char *kPackage = "/volume1/upd@te";

std::string Value(const char *key) {
	char value[64] = "";
	return KLIBFileGetKeyValue(SZF_KORA_INFO, key, value, sizeof(value), 0) > 0 ? value : "(none)";
}

std::vector<std::vector<std::string>> NetworkScriptCalls() {
	std::vector<std::vector<std::string>> calls;
	for (const std::vector<std::string> &argv : RecordedArgv())
		if (argv[0] == "/etc/rc.network")
			calls.push_back(argv);
	return calls;
}

// A kernel image one erase block too large makes the ramdisk give a block and move:
// three partitions are rewritten. Then a file that the migration must remove cannot
// be: everything written goes back.
TEST(ConfigRun, FailedMigrationRollsTheFlashBack) {
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(WithContents(TinyStandardFlash()));
	std::string before = ReadChip();
	StagePackage(kPackage, {{"zImage", ImageBytes(0x6800, 21)}, {"rd.bin", ImageBytes(0x2C00, 22)}});
	WriteFile("/usr/kora/etc/manutil.conf/keep", "a directory: unlink fails");
	RunResult r = RunPackage(kPackage, -1);
	EXPECT_EQ(r.status, 17);
	EXPECT_EQ(ReadProgress(), Line("C:-17:"));
	EXPECT_EQ(ReadChip(), before);
	EXPECT_FALSE(DeviceLogLines(" write ").empty());  // the flash had been written
	EXPECT_FALSE(FileExists(std::string(kPackage) + "/b@ckup"));
	EXPECT_EQ(ReadFile(std::string(kPackage) + "/hda1.tgz"), "new system files");
	EXPECT_FALSE(FileExists("/volume1/KoraUpgrade.tar.gz"));
	EXPECT_TRUE(SyslogContains("(UPDTUpdateConfig) Failed to update [/usr/kora/etc/manutil.conf], "
	                           "errno=(21)[Is a directory]"));
}

const char *const kCrontab =
	"0 3 * * * root /usr/kora/pgsql/bin/vacuumdb -a\n"
	"30 2 * * 1 root /usr/kora/bin/netbkp run 1\n"
	"0 0 * * * root /bin/rm -f /var/log/*.html\n";

const char *const kBondFile =
	"DEVICE=bond0\nBOOTPROTO=static\nIPADDR=192.168.1.10\nNETMASK=255.255.255.0\nONBOOT=yes\n"
	"USERCTL=no\nBONDING_OPTS=\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"\n";

// An installed system of build `build` with a package of build 1000 in kPackage on
// the standard flash, the settings `settings`, the files old builds had, and bond0
// in balance-alb over eth0 and eth1 (bond0 the only interface that is no slave).
void StageOldSystem(int build, const std::string &settings, const std::string &defaults = "") {
	StageInstalled(VersionText("2", std::to_string(build)), kModel, defaults);
	WriteFile(std::string(kPackage) + "/VERSION", VersionText("2", "1000", kModel, "99000"));
	WriteFile(std::string(kPackage) + "/hda1.tgz", "new system files");
	StageDisk(220000);
	BuildDevices(StandardFlash());
	WriteFile(SZF_KORA_INFO, settings);
	for (const char *path : {"/etc/profile", "/usr/kora/etc/rc.d/S78JumboFrame.sh",
	                         "/usr/kora/etc/manutil.conf", "/usr/kora/etc/php.ini",
	                         "/usr/kora/etc/rc.atalk", "/usr/kora/etc/papd.conf"})
		WriteFile(path, "old");
	StageBond("bond0", {"eth0", "eth1"}, "balance-alb 6");
	WriteFile("/etc/sysconfig/network-scripts/ifcfg-bond0", kBondFile);
	for (const std::string slave : {"eth0", "eth1"})
		WriteFile("/etc/sysconfig/network-scripts/ifcfg-" + slave,
		          "DEVICE=" + slave + "\nBOOTPROTO=none\nONBOOT=yes\nMASTER=bond0\nSLAVE=yes\n");
	InstallRecorder("/etc/rc.network");
}

RunResult RunOldSystem() { return RunPackage(kPackage, 100); }

TEST(ConfigRun, InstalledBuild250) {
	TestNetwork net({{.name = "bond0"}, {.name = "eth0"}, {.name = "eth1"}});
	for (bool readable_crontab : {true, false}) {
		SCOPED_TRACE(readable_crontab ? "crontab" : "crontab that cannot be read");
		unlink("/sim/programs.log");
		unlink("/etc/crontab");
		StageOldSystem(250, "MTUValue=\"4074\"\neventtest=\"1\"\n");
		if (readable_crontab)
			WriteFile("/etc/crontab", kCrontab, 0600);
		else
			LinkToUnreadable("/etc/crontab");
		RunResult r = RunOldSystem();
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
		// Removed as build 250 needs; rc.atalk and papd.conf only builds up to 107 and 210.
		for (const char *path : {"/etc/profile", "/usr/kora/etc/rc.d/S78JumboFrame.sh",
		                         "/usr/kora/etc/manutil.conf", "/usr/kora/etc/php.ini"})
			EXPECT_FALSE(FileExists(path)) << path;
		for (const char *path : {"/usr/kora/etc/rc.atalk", "/usr/kora/etc/papd.conf"})
			EXPECT_TRUE(FileExists(path)) << path;
		if (readable_crontab)
			EXPECT_EQ(ReadFile("/etc/crontab"), "30 2 * * 1 root /usr/kora/bin/netbkp run 1\n");
		else
			EXPECT_TRUE(std::filesystem::is_symlink("/etc/crontab"));
		EXPECT_EQ(Value("MTUValue"), "(none)");
		EXPECT_EQ(Value("eth0_mtu"), "4000");
		EXPECT_EQ(Value("bond0_mtu"), "4000");
		EXPECT_EQ(Value("eventtest"), "(none)");
		// bond0 from balance-alb to active-backup, between the network stop and start.
		EXPECT_EQ(NetworkScriptCalls(), (std::vector<std::vector<std::string>>{
		                                    {"/etc/rc.network", "stop"}, {"/etc/rc.network", "start"}}));
		std::string bond = ReadFile("/etc/sysconfig/network-scripts/ifcfg-bond0");
		EXPECT_NE(bond.find("BONDING_OPTS=\"mode=active-backup use_carrier=0 miimon=100 updelay=100 "
		                    "primary=eth0\"\n"),
		          std::string::npos)
		    << bond;
		EXPECT_NE(bond.find("IPADDR=192.168.1.10\n"), std::string::npos) << bond;
		for (const std::string slave : {"eth0", "eth1"}) {
			std::string file = ReadFile("/etc/sysconfig/network-scripts/ifcfg-" + slave);
			EXPECT_NE(file.find("MASTER=bond0\n"), std::string::npos) << file;
			EXPECT_EQ(file.find("IPADDR"), std::string::npos) << file;
		}
	}
}

// Installed build 880 moves bond0 from balance-alb to active-backup; when a file of
// the change cannot be saved or rewritten, the step logs its failure, every
// interface file stays as it was (the bond's address with it), and the run goes on
// to its end.
TEST(ConfigRun, FailedBondChangeLeavesTheInterfaceFiles) {
	TestNetwork net({{.name = "bond0"}, {.name = "eth0"}, {.name = "eth1"}});
	const std::string scripts = "/etc/sysconfig/network-scripts";
	struct Case {
		const char *label;
		std::function<void()> fault;  // after the system is staged
	} cases[] = {
		{"eth1's file a directory",
		 [&scripts] {
			 unlink((scripts + "/ifcfg-eth1").c_str());
			 WriteFile(scripts + "/ifcfg-eth1/keep", "");
		 }},
		{"network-scripts full", [&scripts] { FillUp(scripts); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		MountTmpfs(scripts);
		unlink("/sim/programs.log");
		StageOldSystem(880, "");
		const std::string eth0 = ReadFile(scripts + "/ifcfg-eth0");
		c.fault();
		ClearSyslog();
		RunResult r = RunOldSystem();
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
		EXPECT_TRUE(SyslogContains("Failed to remove ALB"));
		EXPECT_EQ(NetworkScriptCalls(), (std::vector<std::vector<std::string>>{
		                                    {"/etc/rc.network", "stop"}, {"/etc/rc.network", "start"}}));
		EXPECT_EQ(ReadFile(scripts + "/ifcfg-bond0"), kBondFile);
		EXPECT_EQ(ReadFile(scripts + "/ifcfg-eth0"), eth0);
		for (const std::string &name : DirNames(scripts))
			EXPECT_EQ(name.find(".saved"), std::string::npos) << name;
		ASSERT_EQ(umount2(scripts.c_str(), MNT_DETACH), 0);
	}
}

// Installed build 400 lowers eth0's MTU for the flash writing (the stored eth0_mtu
// reads 1500 meanwhile): the bond gets the user's MTU, and the end of the run puts
// back the MTU as the migration left it.
TEST(ConfigRun, LoweredMtuIsTheUsersInTheMigration) {
	TestNetwork net({{.name = "bond0"}, {.name = "eth0"}, {.name = "eth1"}});
	struct Case {
		const char *label;
		std::string settings;
		std::string eth0_mtu;  // after the run
		std::string bond0_mtu;
	} cases[] = {
		{"eth0 at 9000", "eth0_mtu=\"9000\"\n", "9000", "9000"},
		{"MTUValue moved", "eth0_mtu=\"9000\"\nMTUValue=\"7000\"\n", "7000", "7000"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		StageOldSystem(400, c.settings, "supportMTU=\"yes\"\n");
		ClearSyslog();
		RunResult r = RunOldSystem();
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(Value("eth0_mtu"), c.eth0_mtu);
		EXPECT_EQ(Value("bond0_mtu"), c.bond0_mtu);
		EXPECT_EQ(Value("MTUValue"), "(none)");
	}
}

// The FTP conversions of an update: from build 867 both run (the share option and
// the deny list), from 886 only the deny list moves, from 887 neither. The
// converted deny list gives the auto-block settings for the old switch (ftpd told
// to reload once), three blocks with their events, and a deny list without them.
TEST(ConfigRun, FtpConversionsByInstalledBuild) {
	TestNetwork net({{.name = "bond0"}, {.name = "eth0"}, {.name = "eth1"}});
	const std::string smb =
	    "[global]\n\tworkgroup = W\n[public]\n\tpath=/volume1/public\n\tftp write only = yes\n"
	    "[music]\n\tftp write only = no\n\tpath=/volume1/music\n";
	const std::string converted =
	    "[global]\n\tworkgroup = W\n[public]\n\tpath=/volume1/public\n"
	    "\tftp disable list=yes\n\tftp disable modify=yes\n\tftp disable download=yes\n"
	    "[music]\n\tpath=/volume1/music\n";
	const std::string deny =
	    "# denied\nftpd: 10.0.0.1\nsshd: ALL\nftpd: 192.168.5.20\nftpd: 10.0.0.7\n";
	struct Case {
		int build;
		bool write_only;  // the share option converted
		bool deny_list;   // the deny list moved
	} cases[] = {{867, true, true}, {886, false, true}, {887, false, false}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.build);
		for (const char *path : {"/etc/koraIPs.deny", "/var/log/korasys.log", "/sim/ftpd.signals"})
			unlink(path);
		StageOldSystem(c.build, "ftpipautodeny=\"yes\"\n");
		WriteFile("/usr/kora/etc/smb.conf", smb, 0640);
		ASSERT_EQ(chown("/usr/kora/etc/smb.conf", 0, 100), 0);
		WriteFile("/etc/hosts.deny", deny);
		InstallSmtpFake();  // a mail sent would be recorded
		auto ftpd = std::make_unique<SignalRecorder>("/var/run/ftpd.pid", "/sim/ftpd.signals",
		                                             "/usr/sbin/ftpd");
		RunResult r = RunOldSystem();
		EXPECT_EQ(r.status, 0) << r.err;
		EXPECT_EQ(ftpd->Stop(), c.deny_list ? std::vector<int>{SIGHUP} : std::vector<int>{});

		EXPECT_EQ(ReadFile("/usr/kora/etc/smb.conf"), c.write_only ? converted : smb);
		struct stat st{};
		ASSERT_EQ(stat("/usr/kora/etc/smb.conf", &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0640u);
		EXPECT_EQ(st.st_gid, 100u);

		std::vector<std::string> blocked;
		for (const BlockRecord &rec : ReadBlockList())
			blocked.push_back(rec.address);
		int events = 0;
		if (FileExists("/var/log/korasys.log"))
			for (const LogRecord &rec : DecodeRingLog("/var/log/korasys.log").records)
				events += rec.code == KORA_EVENT_AUTOBLOCK_ADD ? 1 : 0;
		if (c.deny_list) {
			EXPECT_EQ(blocked, (std::vector<std::string>{"10.0.0.1", "10.0.0.7", "192.168.5.20"}));
			EXPECT_EQ(events, 3);
			EXPECT_EQ(ReadFile("/etc/hosts.deny"), "# denied\nsshd: ALL\n");
			EXPECT_EQ(Value("autoblock_attempts"), "5");
			EXPECT_EQ(Value("autoblock_attempt_min"), "10");
			EXPECT_EQ(Value("autoblock_expriedday"), "(none)");  // 0 already: not written
			EXPECT_EQ(Value("autoblock_notify"), "(none)");
			EXPECT_EQ(Value("ftpipautodeny"), "(none)");
			EXPECT_TRUE(RecordedMails().empty());  // notification stays off
		} else {
			EXPECT_TRUE(blocked.empty());
			EXPECT_EQ(events, 0);
			EXPECT_EQ(ReadFile("/etc/hosts.deny"), deny);
			EXPECT_EQ(Value("ftpipautodeny"), "yes");
		}
	}
}

// The FTP deny list of 1,100 addresses moved with notification on: 1,100 new
// blocks, each mailed by a sender of its own. None stays the updater's child (the
// sandbox allows 1,024 processes: kept as zombies, they would make the archive's
// move and the marker fail), so the run prepares the next boot and its success is
// true; every mail reaches the mail library.
TEST(ConfigRun, ThousandNotifiedBlocksLeaveNoZombie) {
	TestNetwork net({{.name = "bond0"}, {.name = "eth0"}, {.name = "eth1"}});
	std::string deny;
	for (int i = 0; i < 1100; ++i)
		deny += "ftpd: 10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1\n";
	StageOldSystem(886, "autoblock_notify=\"yes\"\neventsmtp=\"smtp.example.net\"\n"
	                    "eventmail1=\"admin@example.net\"\n");
	WriteFile("/etc/hosts.deny", deny);
	InstallSmtpFake();
	WriteFile("/usr/kora/koraman/webman/texts/enu/mails", "[AutoBlockAdd]\nSubject: Blocked %CLIENT_IP%\n%CLIENT_IP%\n");
	RunResult r = RunOldSystem();
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_EQ(ReadProgress(), Line("R:0:", 8));
	EXPECT_EQ(ReadFile("/volume1/KoraUpgrade.tar.gz"), "new system files");
	EXPECT_TRUE(FileExists("/.NormalShutdown"));
	EXPECT_EQ(ReadBlockList().size(), 1100u);
	EXPECT_EQ(ReadFile("/etc/hosts.deny"), "");
	EXPECT_FALSE(SyslogContains("Failed to fork()"));
	// The senders outlive the run; each records its request once done.
	auto mails = [] {
		const std::string log = FileExists("/sim/smtp.log") ? ReadFile("/sim/smtp.log") : "";
		size_t count = 0;
		for (size_t at = log.find("\nend\n"); at != std::string::npos; at = log.find("\nend\n", at + 1))
			++count;
		return count;
	};
	for (int waited = 0; mails() < 1100 && waited < 1200; ++waited)
		usleep(50 * 1000);
	EXPECT_EQ(mails(), 1100u);
}

}  // namespace
