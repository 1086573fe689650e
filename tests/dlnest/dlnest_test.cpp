// Tests of the download-service settings: the 37 keys in their order and form,
// the signal to the scheduler (a real process of the sandbox, the signal
// recorder), the pid files that signal nobody or fail, the value that stops the set
// part way, and the character fields that are refused or read to their array's
// end.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kora/dlnest.h"
#include "kora/error.h"
#include "kora/lock.h"
#include "lock/lock_probe.hpp"
#include "support/appliance.hpp"
#include "support/signal_log.hpp"

using namespace kora::test;

namespace {

constexpr char kSettings[] = "/etc/korainfo.conf";
constexpr char kPidFile[] = "/var/run/scheduler.pid";
constexpr char kSignalLog[] = "/tmp/scheduler.signals";

KORADLNESTINFO FullRecord() {
	KORADLNESTINFO info;
	std::memset(&info, 0, sizeof info);
	info.blEnabled = 7;
	std::strcpy(info.szWhen, "01:00-06:00");
	info.iOrder = 1;
	info.iUlRate = 50;
	info.iDlRate = -1;
	info.iStartPort = 6881;
	info.iEndPort = 6889;
	info.blPortMapEnabled = 0;
	info.iSeedingRatio = 150;
	info.iSeedingInterval = 30;
	info.blEnableDht = 1;
	info.iDhtPort = 6890;
	info.iBtMaxPeers = 40;
	info.iBtEncrypt = 2;
	info.iMaxTasks = 5;
	info.blEnableAmule = 1;
	int amule = 100;
	for (int *field : {&info.iAmuleUlRate, &info.iAmuleDlRate, &info.iAmuleTcpPort,
	                   &info.iAmuleUdpPort, &info.iAmuleMaxConn, &info.iAmuleAutoConnect,
	                   &info.iAmuleEnableObfuscation, &info.iAmuleOutgoingObfuscation,
	                   &info.iAmuleOnlyObfuscation, &info.iAmuleAutoUpdateServer})
		*field = amule++;
	info.blFtpMaxEnable = 1;
	info.iFtpMax = 3;
	info.iEmailNotification = 1;
	std::strcpy(info.szRapidshareUser, "rs user");
	std::strcpy(info.szRapidsharePassword, "rs=\"pw\"");
	std::strcpy(info.szNzbServer, "news.example.net");
	info.uNzbPort = 65535;
	info.blNzbAuth = 0;
	std::strcpy(info.szNzbUser, "nzb");
	std::strcpy(info.szNzbPassword, "");
	info.iNzbNumConn = 8;
	return info;
}

// The settings file the full record gives, in the order of writing.
const char kFullRecordFile[] =
    "download_enabled=\"yes\"\n"
    "download_order=\"user\"\n"
    "download_when=\"01:00-06:00\"\n"
    "download_ul_rate=\"50\"\n"
    "download_dl_rate=\"-1\"\n"
    "download_start_port=\"6881\"\n"
    "download_end_port=\"6889\"\n"
    "download_port_map_enabled=\"no\"\n"
    "download_seeding_interval=\"30\"\n"
    "download_seeding_ratio=\"150\"\n"
    "download_enable_dht=\"yes\"\n"
    "download_dhtport=\"6890\"\n"
    "download_btencrypt=\"always\"\n"
    "download_btmaxpeers=\"40\"\n"
    "download_enable_amule=\"yes\"\n"
    "download_amule_ul_rate=\"100\"\n"
    "download_amule_dl_rate=\"101\"\n"
    "download_amule_tcp_port=\"102\"\n"
    "download_amule_udp_port=\"103\"\n"
    "download_amule_max_conn=\"104\"\n"
    "download_amule_auto_connect=\"105\"\n"
    "download_amule_enable_obfuscation=\"106\"\n"
    "download_amule_outgoing_obfuscation=\"107\"\n"
    "download_amule_only_obfuscation=\"108\"\n"
    "download_amule_auto_update_server=\"109\"\n"
    "download_maxtasks=\"5\"\n"
    "download_nzb_server=\"news.example.net\"\n"
    "download_nzb_port=\"65535\"\n"
    "download_nzb_auth=\"no\"\n"
    "download_nzb_user=\"nzb\"\n"
    "download_nzb_password=\"\"\n"
    "download_nzb_numconn=\"8\"\n"
    "download_ftpmax_enable=\"yes\"\n"
    "download_ftpmax=\"3\"\n"
    "download_email_notification=\"1\"\n"
    "download_rapidshare_user=\"rs user\"\n"
    "download_rapidshare_password=\"rs=\"pw\"\"\n";

// The first `n` lines of `text`.
std::string FirstLines(const std::string &text, int n) {
	size_t end = 0;
	for (int i = 0; i < n; ++i)
		end = text.find('\n', end) + 1;
	return text.substr(0, end);
}

TEST(DlnestInfoSet, WritesEveryKeyInOrderAndHupsTheSchedulerOnce) {
	WriteFile(kSettings, "hostname=\"nas\"\ndownload_order=\"request\"\n");
	SignalRecorder scheduler(kPidFile, kSignalLog);
	KORADLNESTINFO info = FullRecord();
	ASSERT_EQ(KORADlnestInfoSet(&info), 0);
	EXPECT_EQ(scheduler.Stop(), std::vector<int>{SIGHUP});
	// The key present already is replaced in place; the others follow in order.
	std::string rest = kFullRecordFile;
	const std::string order_line = "download_order=\"user\"\n";
	rest.erase(rest.find(order_line), order_line.size());
	EXPECT_EQ(ReadFile(kSettings), "hostname=\"nas\"\n" + order_line + rest);
	WriteFile(kSettings, "");
	ASSERT_EQ(KORADlnestInfoSet(&info), 0);
	EXPECT_EQ(ReadFile(kSettings), kFullRecordFile);
}

TEST(DlnestInfoSet, OrderIsUserOnlyForOne) {
	KORADLNESTINFO info = FullRecord();
	for (int order : {1, 0, 2, -1}) {
		info.iOrder = order;
		ASSERT_EQ(KORADlnestInfoSet(&info), 0) << order;
		std::string expected = order == 1 ? "download_order=\"user\"" : "download_order=\"request\"";
		EXPECT_NE(ReadFile(kSettings).find(expected), std::string::npos) << order;
	}
}

TEST(DlnestInfoSet, BadEncryptionStopsAfterTwelveKeysWithoutSignal) {
	SignalRecorder scheduler(kPidFile, kSignalLog);
	KORADLNESTINFO info = FullRecord();
	info.iBtEncrypt = 3;
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORADlnestInfoSet(&info), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(ReadFile(kSettings), FirstLines(kFullRecordFile, 12));
	EXPECT_TRUE(scheduler.Stop().empty());
	EXPECT_TRUE(SyslogContains("There is an error here."));
	// The lock was given back.
	EXPECT_EQ(ProbeLock("/tmp/lock/lock_korainfo"), LockState::kFree);
}

// Character fields: one that fills its array is read to the array's end; one
// with a line break is refused before the lock is taken, with nothing written.
TEST(DlnestInfoSet, CharacterFieldsAreReadWithinTheirArrays) {
	KORADLNESTINFO info = FullRecord();
	std::memset(info.szWhen, 'W', sizeof info.szWhen);
	std::memset(info.szNzbPassword, 'p', sizeof info.szNzbPassword);
	ASSERT_EQ(KORADlnestInfoSet(&info), 0);
	std::string file = ReadFile(kSettings);
	EXPECT_NE(file.find("download_when=\"WWWWWWWWWWWW\"\n"), std::string::npos);
	EXPECT_NE(file.find("download_nzb_password=\"" + std::string(32, 'p') + "\"\n"),
	          std::string::npos);
}

TEST(DlnestInfoSet, LineBreakInAFieldIsRefusedBeforeTheLock) {
	WriteFile(kSettings, "hostname=\"nas\"\n");
	ASSERT_EQ(KLIBFileLockCheckDir(), 0);  // the lock files exist
	ForeignLock holder("/tmp/lock/lock_korainfo", LOCK_EX);  // a wait would time out
	SignalRecorder scheduler(kPidFile, kSignalLog);
	for (const char *bad : {"x\"\nadmin_port=\"1", "x\rz"}) {
		KORADLNESTINFO info = FullRecord();
		std::strcpy(info.szNzbServer, bad);
		double start = Now();
		KLIBErrorSetCode(0);
		EXPECT_EQ(KORADlnestInfoSet(&info), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
		EXPECT_LT(Now() - start, 1.0);
	}
	EXPECT_EQ(ReadFile(kSettings), "hostname=\"nas\"\n");
	EXPECT_TRUE(scheduler.Stop().empty());
	EXPECT_EQ(KORADlnestInfoSet(nullptr), -1);
}

// The pid file: who is signalled and what each answer gives the signal alone and
// the whole set.
struct PidCase {
	const char *name;
	const char *content;  // NULL: no pid file; "@ended": a recorder that has ended
	int signal_result;
	int set_result;
};

const PidCase kPidCases[] = {
    {"Missing", nullptr, 0, 0},
    {"Zero", "0\n", 0, 0},
    {"Text", "scheduler\n", 0, 0},
    {"Negative", "-1\n", 0, 0},
    {"EndedProcess", "@ended", 0, 0},
    {"Empty", "", -1, 0},
};

void PrintTo(const PidCase &c, std::ostream *out) { *out << c.name; }
std::string PidCaseName(const testing::TestParamInfo<PidCase> &info) { return info.param.name; }

class DlnestPidFile : public testing::TestWithParam<PidCase> {};

TEST_P(DlnestPidFile, SignalsNobody) {
	const PidCase &c = GetParam();
	if (c.content != nullptr && std::string(c.content) == "@ended") {
		SignalRecorder ended(kPidFile, kSignalLog);
		ended.Stop();
	} else if (c.content != nullptr) {
		WriteFile(kPidFile, c.content);
	}
	EXPECT_EQ(KORADlnestSchedulerSignal(SIGHUP), c.signal_result);
	KORADLNESTINFO info = FullRecord();
	EXPECT_EQ(KORADlnestInfoSet(&info), c.set_result);
	EXPECT_EQ(ReadFile(kSettings), kFullRecordFile);
	if (c.signal_result != 0) {
		EXPECT_TRUE(SyslogContains("Failed to hup scheduled."));
	}
}

INSTANTIATE_TEST_SUITE_P(Cases, DlnestPidFile, testing::ValuesIn(kPidCases), PidCaseName);

TEST(DlnestSchedulerSignal, DeliversTheSignalItIsGiven) {
	SignalRecorder scheduler(kPidFile, kSignalLog);
	EXPECT_EQ(KORADlnestSchedulerSignal(10), 0);
	EXPECT_EQ(scheduler.Stop(), std::vector<int>{10});
}

TEST(DlnestSchedulerSignal, UnreadablePidFileAndUnknownSignalFail) {
	SignalRecorder scheduler(kPidFile, kSignalLog);
	EXPECT_EQ(KORADlnestSchedulerSignal(12345), -1);
	EXPECT_TRUE(SyslogContains("Failed to send HUP to scheduler, reason="));
	EXPECT_TRUE(scheduler.Stop().empty());
	ASSERT_EQ(std::remove(kPidFile), 0);
	ASSERT_EQ(mkdir(kPidFile, 0755), 0);  // a directory at its path: opens, but reads fail
	EXPECT_EQ(KORADlnestSchedulerSignal(SIGHUP), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_READ);
}

}  // namespace
