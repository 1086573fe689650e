// Tests of the auto-block settings: read from the main settings file, written
// (only the fields that changed, but the file always rewritten) with ftpd told to
// reload, the recorder playing ftpd.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kora/autoblock.h"
#include "kora/error.h"
#include "kora/file.h"
#include "support/appliance.hpp"
#include "support/signal_log.hpp"

using namespace kora::test;

namespace {

// ftpd, played by the signal recorder under that name.
std::unique_ptr<SignalRecorder> StartFtpd() {
	// The recorder is given ftpd's pid-file path, a file under /sim for the signals it receives,
	// and ftpd's program path. /sim is created first so that file has a directory.
	std::filesystem::create_directories("/sim");
	return std::make_unique<SignalRecorder>("/var/run/ftpd.pid", "/sim/ftpd.signals",
	                                        "/usr/sbin/ftpd");
}

struct GetCase {
	const char *name;
	const char *settings;
	KORAAUTOBLOCKCONF conf;
};

// Fields run attempts, attempt_min, expriedday, notify. Absent keys read as 0, "YES" does not set
// notify since only lower-case "yes" counts, and the non-numeric "x" reads as 0 attempts.
const GetCase kGetCases[] = {
    {"NoKeys", "hostname=\"kora\"\n", {0, 0, 0, 0}},
    {"AllKeys",
     "autoblock_attempts=\"5\"\nautoblock_attempt_min=\"10\"\nautoblock_expriedday=\"3\"\n"
     "autoblock_notify=\"yes\"\n",
     {5, 10, 3, 1}},
    {"NotifyOnlyForLowerCaseYes", "autoblock_notify=\"YES\"\nautoblock_attempts=\"x\"\n", {0, 0, 0, 0}},
};

void PrintTo(const GetCase &c, std::ostream *out) { *out << c.name; }
std::string GetName(const testing::TestParamInfo<GetCase> &info) { return info.param.name; }

class AutoBlockConfGet : public testing::TestWithParam<GetCase> {};

TEST_P(AutoBlockConfGet, ReadsTheKeys) {
	const GetCase &c = GetParam();
	WriteFile(SZF_KORA_INFO, c.settings);
	// Every field is prefilled with 7, so a field the get leaves untouched would show. The
	// "NoKeys" case thus proves absent keys are written as 0.
	KORAAUTOBLOCKCONF conf{7, 7, 7, 7};
	ASSERT_EQ(KORAAutoBlockConfGet(&conf), 0);
	EXPECT_EQ(conf.iAttempts, c.conf.iAttempts);
	EXPECT_EQ(conf.iAttemptMin, c.conf.iAttemptMin);
	EXPECT_EQ(conf.iExpireDay, c.conf.iExpireDay);
	EXPECT_EQ(conf.fNotify, c.conf.fNotify);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutoBlockConfGet, testing::ValuesIn(kGetCases), GetName);

// Against an existing file holding notify="no": attempts 5 and min 10 differ and are appended.
// expireday 0 and notify 0 match what is already read, so neither is written.
TEST(AutoBlockConfSet, WritesChangedFieldsAndReloadsFtpd) {
	auto ftpd = StartFtpd();
	WriteFile(SZF_KORA_INFO, "hostname=\"kora\"\nautoblock_notify=\"no\"\n");
	const KORAAUTOBLOCKCONF wanted{5, 10, 0, 0};
	ASSERT_EQ(KORAAutoBlockConfSet(&wanted), 0);
	const std::string text = ReadFile(SZF_KORA_INFO);
	// rfind with position 0 checks that the file still begins with its original two lines.
	EXPECT_EQ(text.rfind("hostname=\"kora\"\nautoblock_notify=\"no\"\n", 0), 0u) << text;
	EXPECT_NE(text.find("autoblock_attempts=\"5\"\n"), std::string::npos) << text;
	EXPECT_NE(text.find("autoblock_attempt_min=\"10\"\n"), std::string::npos) << text;
	EXPECT_EQ(text.find("autoblock_expriedday"), std::string::npos) << text;  // 0 already
	EXPECT_EQ(ftpd->Stop(), std::vector<int>{SIGHUP});
}

// The same values: nothing differs, yet the file is rewritten and ftpd reloaded.
TEST(AutoBlockConfSet, SameValuesStillRewriteAndReload) {
	auto ftpd = StartFtpd();
	const char settings[] = "autoblock_attempts=\"5\"\nautoblock_notify=\"yes\"\n";
	WriteFile(SZF_KORA_INFO, settings);
	struct stat before{};
	ASSERT_EQ(stat(SZF_KORA_INFO, &before), 0);
	const KORAAUTOBLOCKCONF wanted{5, 0, 0, 1};
	ASSERT_EQ(KORAAutoBlockConfSet(&wanted), 0);
	struct stat after{};
	ASSERT_EQ(stat(SZF_KORA_INFO, &after), 0);
	// The inode changes while the content stays byte for byte, so the file was replaced, not left
	// alone.
	EXPECT_NE(after.st_ino, before.st_ino);
	EXPECT_EQ(ReadFile(SZF_KORA_INFO), settings);
	EXPECT_EQ(ftpd->Stop(), std::vector<int>{SIGHUP});
}

// No ftpd running: the reload fails and is logged; the settings stand.
TEST(AutoBlockConfSet, FailedReloadIsLoggedOnly) {
	WriteFile(SZF_KORA_INFO, "hostname=\"kora\"\n");
	const KORAAUTOBLOCKCONF wanted{3, 0, 0, 1};
	// The set still returns 0 with no ftpd to signal; only the call to KORAAutoBlockServicesHup
	// reports -1.
	ASSERT_EQ(KORAAutoBlockConfSet(&wanted), 0);
	EXPECT_TRUE(SyslogContains("Failed to hup ftpd"));
	KORAAUTOBLOCKCONF read{};
	ASSERT_EQ(KORAAutoBlockConfGet(&read), 0);
	EXPECT_EQ(read.iAttempts, 3);
	EXPECT_EQ(read.fNotify, 1);
	EXPECT_EQ(KORAAutoBlockServicesHup(), -1);
}

TEST(AutoBlockConfRefusals, NullAndUnreadableSettings) {
	KLIBErrorSetCode(0);
	EXPECT_EQ(KORAAutoBlockConfGet(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORAAutoBlockConfSet(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	// With the settings file gone, the get fails with the open error. The set fails too, since it
	// first reads the current settings, and it logs that failure with the error code.
	unlink(SZF_KORA_INFO);
	KORAAUTOBLOCKCONF conf{};
	EXPECT_EQ(KORAAutoBlockConfGet(&conf), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	EXPECT_EQ(KORAAutoBlockConfSet(&conf), -1);
	EXPECT_TRUE(SyslogContains("Fail to get original auto block configuration from "
	                           "/etc/korainfo.conf, koraerr=[0x0900]"));
}

}  // namespace
