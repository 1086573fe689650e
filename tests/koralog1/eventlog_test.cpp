// Tests of the event logs: where records are placed in a small ring, what a record
// holds, the settings file and its defaults, the size change and trim, and the
// mends (records cut to 65535 bytes, a removed size key, long records in a trim).
// Every log is read back with the tests' own ring decoder.
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/eventlog.h"
#include "koralog1/eventlog_fixture.hpp"
#include "koralog1/koralog1_internal.hpp"
#include "lock/lock_probe.hpp"
#include "support/faults.hpp"

namespace {

using kora::test::DecodeRingLog;
using kora::test::kConnLog;
using kora::test::kSysLog;
using kora::test::RingLog;
using kora::test::WriteRecordOfLength;

// ---- Placement in a ring of 400 bytes ---------------------------------------------

struct Write {
	int length;
	const char *tag;
};

struct PlacementCase {
	const char *name;
	std::vector<Write> writes;
	int last_result;                 // of the last write
	int start;
	int end;
	std::vector<std::string> tags;   // decoded, oldest first
};

const PlacementCase kPlacementCases[] = {
    {"EmptyLogTakesTheRecordAt16", {{100, "a"}}, 0, 16, 116, {"a"}},
    {"ExactFitIsAppended", {{100, "a"}, {100, "b"}, {100, "c"}, {82, "d"}}, 0, 16, 398, {"a", "b", "c", "d"}},
    {"OneByteMoreWraps", {{100, "a"}, {100, "b"}, {100, "c"}, {83, "d"}}, 0, 116, 99, {"b", "c", "d"}},
    {"GapOfExactlyTheLengthDropsOneMore",
     {{100, "a"}, {100, "b"}, {100, "c"}, {100, "d"}, {100, "e"}}, 0, 316, 216, {"d", "e"}},
    {"GapWiderThanTheRecordTakesIt",
     {{100, "a"}, {100, "b"}, {100, "c"}, {100, "d"}, {60, "e"}}, 0, 216, 176, {"c", "d", "e"}},
    {"OlderRunGoneRecordFitsAtTheEnd",
     {{100, "a"}, {100, "b"}, {100, "c"}, {100, "d"}, {100, "e"}, {100, "f"}}, 0, 16, 316, {"d", "e", "f"}},
    {"OlderRunGoneRecordWrapsAgain",
     {{100, "a"}, {100, "b"}, {100, "c"}, {100, "d"}, {100, "e"}, {190, "f"}}, 0, 216, 206, {"f"}},
    {"RecordLongerThanTheRingIsRefusedUntouched", {{100, "a"}, {383, "b"}}, -1, 16, 116, {"a"}},
    {"RecordAsLongAsTheRingStartsItOver", {{100, "a"}, {382, "b"}}, 0, 16, 398, {"b"}},
};

void PrintTo(const PlacementCase &c, std::ostream *out) { *out << c.name; }
std::string PlacementName(const testing::TestParamInfo<PlacementCase> &info) { return info.param.name; }

class EventLogPlacement : public testing::TestWithParam<PlacementCase> {};

TEST_P(EventLogPlacement, DecodesAsExpected) {
	const PlacementCase &c = GetParam();
	kora::test::WriteLogSettings("400");
	int result = 0;
	for (const Write &w : c.writes)
		result = WriteRecordOfLength(w.length, w.tag);
	EXPECT_EQ(result, c.last_result);
	if (c.last_result != 0) {
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BUFFER_TOO_SMALL);
	}
	const RingLog ring = DecodeRingLog(kSysLog);
	EXPECT_EQ(ring.start, c.start);
	EXPECT_EQ(ring.end, c.end);
	EXPECT_EQ(kora::test::Tags(ring), c.tags);
	EXPECT_LE(ring.file_size, 400);
}

INSTANTIATE_TEST_SUITE_P(Cases, EventLogPlacement, testing::ValuesIn(kPlacementCases), PlacementName);

// ---- What a record holds ------------------------------------------------------------

TEST(EventLogRecord, FieldsStringsAndUser) {
	kora::test::WriteLogSettings("4000");
	setenv("USERNAME", "root", 1);
	ASSERT_EQ(KORALogSet1(1, 3, 0x12A00003, "10.0.0.9", "", nullptr, "four"), 0);
	setenv("USERNAME", "alice", 1);
	ASSERT_EQ(KORALogSet1(2, 1, 0x11800E02, "ftp", "ftp1", "", ""), 0);
	const RingLog ring = DecodeRingLog(kSysLog);  // class 2 writes into the system log
	ASSERT_EQ(ring.records.size(), 2u);
	const kora::test::LogRecord &a = ring.records[0];
	EXPECT_EQ(a.level, 3);
	EXPECT_EQ(a.code, 0x12A00003);
	EXPECT_EQ(a.program, program_invocation_short_name);
	EXPECT_EQ(a.user, "admin");
	EXPECT_EQ(a.strings[0], "10.0.0.9");
	EXPECT_EQ(a.strings[1], " ");  // "" is stored as one space
	EXPECT_EQ(a.strings[2], "");   // NULL is stored empty
	EXPECT_EQ(a.strings[3], "four");
	EXPECT_LE(std::abs(a.time - static_cast<int32_t>(time(nullptr))), 5);
	EXPECT_EQ(ring.records[1].user, "alice");
	EXPECT_EQ(ring.records[1].strings[2], " ");
	struct stat st{};
	ASSERT_EQ(stat(kSysLog, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Without USERNAME the effective user's account is named, found once per process
// and uid: root reads "admin"; a uid without an account gives an empty name, which
// the process keeps when the account appears later.
TEST(EventLogRecord, UserOfTheEffectiveUid) {
	kora::test::WriteLogSettings("4000");
	unsetenv("USERNAME");
	kora::test::WriteFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
	kora::test::WriteFile("/etc/shadow", "root:*:18000:0:99999:7:::\ndaemon:*:18000:0:99999:7:::\n", 0600);
	kora::test::WriteFile("/etc/korauser.conf", "");
	kora::test::WriteFile("/usr/kora/etc/private/smbpasswd", "", 0600);
	ASSERT_EQ(kora::test::RunInChild([] { return KORALogSet1(1, 1, 1, "a", nullptr, nullptr, nullptr); }), 0);
	kora::test::WriteFile("/etc/passwd", "daemon:x:1:1::/:/bin/false\n");
	ASSERT_EQ(KORALogSet1(1, 1, 2, "b", nullptr, nullptr, nullptr), 0);
	kora::test::WriteFile("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\n");
	ASSERT_EQ(KORALogSet1(1, 1, 3, "c", nullptr, nullptr, nullptr), 0);  // the name found before
	const RingLog ring = DecodeRingLog(kSysLog);
	ASSERT_EQ(ring.records.size(), 3u);
	EXPECT_EQ(ring.records[0].user, "admin");
	EXPECT_EQ(ring.records[1].user, "");
	EXPECT_EQ(ring.records[2].user, "");
}

// Where the user cache cannot be built (no account settings files), the first
// record's lookup fails and logs it; later records of the process ask no more.
TEST(EventLogRecord, UnbuildableUserCacheIsAskedOnce) {
	kora::test::WriteLogSettings("4000");
	unsetenv("USERNAME");
	unlink("/etc/korauser.conf");
	ASSERT_EQ(KORALogSet1(1, 1, 1, "a", nullptr, nullptr, nullptr), 0);
	EXPECT_TRUE(kora::test::SyslogContains("failed"));
	kora::test::ClearSyslog();
	for (int i = 0; i < 5; ++i)
		ASSERT_EQ(KORALogSet1(1, 1, 1, "b", nullptr, nullptr, nullptr), 0);
	EXPECT_EQ(kora::test::SyslogMessages(), std::vector<std::string>{});
	EXPECT_EQ(DecodeRingLog(kSysLog).records.back().user, "");
}

TEST(EventLogRecord, ClassesWithoutALog) {
	kora::test::WriteLogSettings("4000");
	struct Case {
		int log_class;
		bool message;
	};
	for (const Case &c : {Case{0, true}, Case{9, true}, Case{4, false}, Case{-1, true}}) {
		kora::test::ClearSyslog();
		EXPECT_EQ(KORALogSet1(c.log_class, 1, 1, "x", nullptr, nullptr, nullptr), -1) << c.log_class;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.log_class;
		EXPECT_EQ(kora::test::SyslogHas("logclass error!"), c.message) << c.log_class;
	}
	EXPECT_FALSE(kora::test::FileExists(kSysLog));
}

TEST(EventLogRecord, ConnectionClassUsesItsFileAndAnnouncesTheSettings) {
	kora::test::WriteLogSettings("4000", "500");
	ASSERT_EQ(KORALogSet1(3, 1, 7, "conn", nullptr, nullptr, nullptr), 0);
	EXPECT_EQ(DecodeRingLog(kConnLog).records.size(), 1u);
	EXPECT_FALSE(kora::test::FileExists(kSysLog));
	EXPECT_TRUE(kora::test::SyslogHas("KORA : log file /etc/koralog.conf opened"));
	EXPECT_TRUE(kora::test::SyslogHas("KORALogChangeSize : logfile /var/log/koraconn.log not existed"));
}

TEST(EventLogRecord, FileWithoutTheMagicStartsOverEmpty) {
	kora::test::WriteLogSettings("4000");
	kora::test::WriteFile(kSysLog, std::string(300, 'z'), 0600);
	ASSERT_EQ(WriteRecordOfLength(60, "a"), 0);
	const RingLog ring = DecodeRingLog(kSysLog);
	EXPECT_EQ(kora::test::Tags(ring), std::vector<std::string>{"a"});
	EXPECT_EQ(ring.start, 16);
}

// Texts of 70,000 bytes: the record is cut, the last string first, to 65535 bytes,
// at a character boundary (run under the sanitizers in CI).
TEST(EventLogRecord, HugeStringsAreCutToTheLengthField) {
	std::string accents;
	for (int i = 0; i < 35000; ++i)
		accents += "\xC3\xA9";  // 70,000 bytes of two-byte characters
	const std::string plain(70000, 'p');
	setenv("USERNAME", "u", 1);
	kora::test::WriteLogSettings("200000");
	ASSERT_EQ(KORALogSet1(1, 1, 1, accents.c_str(), plain.c_str(), nullptr, nullptr), 0);
	ASSERT_EQ(KORALogSet1(1, 1, 2, "small", nullptr, nullptr, plain.c_str()), 0);
	const RingLog ring = DecodeRingLog(kSysLog);
	ASSERT_EQ(ring.records.size(), 2u);
	const kora::test::LogRecord &big = ring.records[0];
	EXPECT_EQ(big.length, 65535 - (65535 - kora::test::BareRecordLength()) % 2);
	EXPECT_EQ(big.strings[1], "");  // the later string went first
	EXPECT_EQ(big.strings[0].size() % 2, 0u);
	EXPECT_EQ(big.strings[0], accents.substr(0, big.strings[0].size()));
	EXPECT_EQ(ring.records[1].strings[0], "small");
	EXPECT_EQ(ring.records[1].length, 65535);
}

// ---- The settings file -----------------------------------------------------------------

TEST(EventLogSettings, MissingFileIsWrittenWithItsDefaults) {
	unlink("/etc/koralog.conf");
	// A system log above 131072 bytes: this record runs with that maximum.
	kora::test::WriteLogSettings("200000");
	for (int i = 0; i < 1500; ++i)
		ASSERT_EQ(WriteRecordOfLength(100, "old"), 0);
	ASSERT_GT(kora::test::FileSize(kSysLog), 131072);
	unlink("/etc/koralog.conf");
	ASSERT_EQ(WriteRecordOfLength(100, "first"), 0);
	EXPECT_EQ(kora::test::ReadFile("/etc/koralog.conf"),
	          "syslogfile\t=\t\"/var/log/korasys.log\"\n"
	          "syslogfilesize_MAX\t=\t\"65536\"\n"
	          "manlogfile\t=\t\"/var/log/koraman1.log\"\n"
	          "manlogfilesize_MAX\t=\t\"65536\"\n"
	          "connlogfile\t=\t\"/var/log/koraconn.log\"\n"
	          "connlogfilesize_MAX\t=\t\"65536\"\n"
	          "bkplogfile\t=\t\"/var/log/korabackup.log\"\n"
	          "bkplogfilesize_MAX\t=\t\"65536\"\n"
	          "copylogfile\t=\t\"/var/log/koracopy.log\"\n"
	          "copylogfilesize_MAX\t=\t\"65536\"\n"
	          "netbkplogfile\t=\t\"/var/log/koranetbkp.log\"\n"
	          "netbkplogfilesize_MAX\t=\t\"65536\"\n"
	          "surlogfile\t=\t\"/var/log/korasur.log\"\n"
	          "surlogfilesize_MAX\t=\t\"65536\"\n");
	EXPECT_LE(kora::test::FileSize(kSysLog), 131072);
	EXPECT_GT(kora::test::FileSize(kSysLog), 65536);
	ASSERT_EQ(WriteRecordOfLength(100, "second"), 0);  // now 65536 from the file
	const RingLog ring = DecodeRingLog(kSysLog);
	EXPECT_LE(ring.file_size, 65536);
	EXPECT_EQ(kora::test::Tags(ring).back(), "second");
}

// Each record follows the settings as they stand, however quickly they change (in
// place, to a value of the same length), and the file is read once per change: the
// connection class announces each reading.
TEST(EventLogSettings, EveryChangeIsSeenByTheNextRecordAndReadOnce) {
	for (const char *size : {"4000", "3000", "5000", "3500", "4500"}) {
		SCOPED_TRACE(size);
		kora::test::WriteLogSettings("", size);
		ASSERT_EQ(KORALogSet1(3, 1, 7, "conn", nullptr, nullptr, nullptr), 0);
		EXPECT_EQ(kora::eventlog::current_max(), std::stoi(size));
	}
	kora::test::WriteLogSettings("", "2000");
	usleep(50000);  // settled: read once, kept while it stays unchanged
	kora::test::ClearSyslog();
	for (int i = 0; i < 5; ++i)
		ASSERT_EQ(KORALogSet1(3, 1, 7, "conn", nullptr, nullptr, nullptr), 0);
	EXPECT_EQ(kora::eventlog::current_max(), 2000);
	const std::vector<std::string> messages = kora::test::SyslogMessages();
	EXPECT_EQ(std::count(messages.begin(), messages.end(), "KORA : log file /etc/koralog.conf opened"), 1);
}

TEST(EventLogSettings, SettingsThatCannotBeCreatedWriteNoRecord) {
	unlink("/etc/koralog.conf");
	kora::test::MakeReadOnly("/etc");
	EXPECT_EQ(KORALogSet1(1, 1, 1, "x", nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	EXPECT_FALSE(kora::test::FileExists(kSysLog));
}

TEST(EventLogSettings, OverlongKeysCountAsAbsent) {
	kora::test::WriteFile("/etc/koralog.conf",
	                      "syslogfile\t=\t\"/var/log/a-path-of-more-than-31-characters.log\"\n"
	                      "syslogfilesize_MAX\t=\t\"00000000400\"\n");  // 11 characters
	for (int i = 0; i < 10; ++i)
		ASSERT_EQ(WriteRecordOfLength(100, "x"), 0);
	// The default file, the built-in maximum: nothing wrapped.
	EXPECT_EQ(DecodeRingLog(kSysLog).records.size(), 10u);
}

// ---- Size change and trim ---------------------------------------------------------------

TEST(EventLogTrim, LoweredSizeKeyShrinksTheLogAtTheNextRecord) {
	kora::test::WriteLogSettings("1000");
	for (const char *tag : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"})
		ASSERT_EQ(WriteRecordOfLength(100, tag), 0);  // wrapped by now
	ASSERT_TRUE(DecodeRingLog(kSysLog).wrapped);
	kora::test::WriteLogSettings("500");
	ASSERT_EQ(WriteRecordOfLength(100, "m"), 0);
	const RingLog ring = DecodeRingLog(kSysLog);
	EXPECT_LE(ring.file_size, 500);
	EXPECT_EQ(kora::test::Tags(ring).back(), "m");
	EXPECT_GE(ring.records.size(), 3u);
}

TEST(EventLogTrim, ChangeSizeKeepsTheNewestRecordsUnwrapped) {
	kora::test::WriteLogSettings("1000");
	for (const char *tag : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"})
		ASSERT_EQ(WriteRecordOfLength(100, tag), 0);
	EXPECT_EQ(KORALogChangeSize(450, 1), 0);
	const RingLog ring = DecodeRingLog(kSysLog);
	EXPECT_FALSE(ring.wrapped);
	EXPECT_EQ(ring.start, 16);
	EXPECT_EQ(ring.end, ring.file_size);
	EXPECT_EQ(kora::test::Tags(ring), (std::vector<std::string>{"j", "k", "l"}));
	struct stat st{};
	ASSERT_EQ(stat(kSysLog, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0600u);
	EXPECT_TRUE(kora::test::TempFilesOf("/var/log", "korasys.log").empty());
	EXPECT_EQ(KORALogChangeSize(450, 1), 0);  // nothing more to trim
	EXPECT_EQ(KORALogChangeSize(450, 5), 0);  // no such file
	EXPECT_TRUE(kora::test::SyslogHas("KORALogChangeSize : logfile /var/log/korabackup.log not existed"));
	EXPECT_EQ(KORALogChangeSize(450, 4), -1);
}

// The trim carries records of any length (longer ones than its old 256-byte buffer).
TEST(EventLogTrim, LongRecordsSurviveATrim) {
	kora::test::WriteLogSettings("3000");
	const std::vector<int> lengths = {300, 80, 600, 90, 300, 1000, 70};
	for (size_t i = 0; i < lengths.size(); ++i)
		ASSERT_EQ(WriteRecordOfLength(lengths[i], "r" + std::to_string(i)), 0);
	EXPECT_EQ(KORALogChangeSize(2200, 1), 0);
	const RingLog ring = DecodeRingLog(kSysLog);
	EXPECT_EQ(kora::test::Lengths(ring), (std::vector<int>{80, 600, 90, 300, 1000, 70}));
	// Wrapped, then trimmed: both runs are carried.
	for (int i = 0; i < 4; ++i)
		ASSERT_EQ(WriteRecordOfLength(700, "w" + std::to_string(i)), 0);
	ASSERT_TRUE(DecodeRingLog(kSysLog).wrapped);
	const std::vector<int> before = kora::test::Lengths(DecodeRingLog(kSysLog));
	EXPECT_EQ(KORALogChangeSize(1600, 1), 0);
	const RingLog after = DecodeRingLog(kSysLog);
	EXPECT_FALSE(after.wrapped);
	EXPECT_EQ(kora::test::Lengths(after), std::vector<int>(before.end() - 2, before.end()));
}

// The newest records of `lengths` (oldest first) left after dropping the oldest
// until `excess` bytes are gone, as a trim drops them.
std::vector<int> KeptAfterDropping(const std::vector<int> &lengths, long long excess) {
	long long dropped = 0;
	size_t first = 0;
	while (first < lengths.size() && dropped < excess)
		dropped += lengths[first++];
	return std::vector<int>(lengths.begin() + static_cast<long>(first), lengths.end());
}

// A log of several hundred kilobytes of short and near-65535-byte records, plain
// and wrapped: a trim keeps exactly the newest records, each whole and in order.
TEST(EventLogTrim, LargeLogOfLongAndShortRecordsKeepsTheNewestWhole) {
	const int cycle[] = {100, 65000, 3000, 65535, 500, 40000, 77, 65534};
	kora::test::WriteLogSettings("700000");
	int written = 0;
	for (; kora::test::FileSize(kSysLog) < 600000; ++written)
		ASSERT_EQ(WriteRecordOfLength(cycle[written % 8], "r" + std::to_string(written)), 0);
	for (const bool wrapped : {false, true}) {
		SCOPED_TRACE(wrapped ? "wrapped" : "plain");
		if (wrapped) {
			kora::test::WriteLogSettings("400000");
			while (!DecodeRingLog(kSysLog).wrapped) {
				ASSERT_EQ(WriteRecordOfLength(cycle[written % 8], "r" + std::to_string(written)), 0);
				++written;
			}
		}
		const RingLog before = DecodeRingLog(kSysLog);
		const std::vector<int> expected = KeptAfterDropping(kora::test::Lengths(before), before.file_size - 250000);
		ASSERT_EQ(KORALogChangeSize(250000, 1), 0);
		const RingLog after = DecodeRingLog(kSysLog);
		EXPECT_FALSE(after.wrapped);
		EXPECT_EQ(after.start, 16);
		EXPECT_LE(after.file_size, 250000);
		EXPECT_EQ(kora::test::Lengths(after), expected);
		EXPECT_EQ(kora::test::Tags(after).back(), kora::test::Tags(before).back());
	}
}

// A removed size key leaves the built-in maximum, below the log's end: the ring
// wraps instead of growing the file past what it was.
TEST(EventLogTrim, RemovedSizeKeyNeverGrowsTheFile) {
	kora::test::WriteLogSettings("", "100000");
	for (int i = 0; i < 800; ++i)
		ASSERT_EQ(WriteRecordOfLength(100, "old", 3), 0);
	const long long size = kora::test::FileSize(kConnLog);
	ASSERT_GT(size, 65536 + 2000);
	kora::test::WriteLogSettings("");
	for (int i = 0; i < 1500; ++i)
		ASSERT_EQ(WriteRecordOfLength(100, "new" + std::to_string(i), 3), 0);
	EXPECT_LE(kora::test::FileSize(kConnLog), size + 2);
	const RingLog ring = DecodeRingLog(kConnLog);
	EXPECT_EQ(kora::test::Tags(ring).back(), "new1499");
}

// A size key that names no usable maximum leaves the class's built-in maximum: the
// stored records stay and every later record is written. A value with trailing text
// is read by its leading digits, as before.
TEST(EventLogTrim, BadSizeKeyKeepsTheBuiltInMaximum) {
	const char *const bad[] = {"abc", "0", "-1", "-0", "9999999999", "41", "\"\"", "+"};
	for (const char *value : bad) {
		SCOPED_TRACE(value);
		unlink(kSysLog);
		kora::test::WriteLogSettings("4000");
		for (int i = 0; i < 30; ++i)
			ASSERT_EQ(WriteRecordOfLength(100, "old"), 0);
		kora::test::WriteLogSettings(value);
		for (int i = 0; i < 20; ++i)
			EXPECT_EQ(WriteRecordOfLength(100, "new"), 0);
		const RingLog ring = DecodeRingLog(kSysLog);
		EXPECT_EQ(ring.records.size(), 50u);
		EXPECT_FALSE(ring.wrapped);
		EXPECT_EQ(kora::eventlog::current_max(), 131072);
	}
	kora::test::WriteLogSettings("500 bytes");
	ASSERT_EQ(WriteRecordOfLength(100, "last"), 0);
	EXPECT_LE(kora::test::FileSize(kSysLog), 500);
	EXPECT_EQ(kora::eventlog::current_max(), 500);
}

// A log written under a larger size key is trimmed to the built-in maximum at the
// next record once the key is removed, as it is when the key is lowered.
TEST(EventLogTrim, RemovedSizeKeyTrimsTheLogToTheBuiltInMaximum) {
	struct Case {
		int log_class;
		const char *log;
		int built_in;
	};
	for (const Case &c : {Case{1, kSysLog, 131072}, Case{3, kConnLog, 65536}}) {
		SCOPED_TRACE(c.log);
		const std::string larger = std::to_string(c.built_in + 50000);
		c.log_class == 1 ? kora::test::WriteLogSettings(larger) : kora::test::WriteLogSettings("", larger);
		for (int i = 0; i * 100 < c.built_in + 40000; ++i)
			ASSERT_EQ(WriteRecordOfLength(100, "old", c.log_class), 0);
		ASSERT_GT(kora::test::FileSize(c.log), c.built_in + 30000);
		kora::test::WriteLogSettings("");
		ASSERT_EQ(WriteRecordOfLength(100, "new", c.log_class), 0);
		const RingLog ring = DecodeRingLog(c.log);
		EXPECT_LE(ring.file_size, c.built_in);
		EXPECT_GE(ring.records.size(), static_cast<size_t>(c.built_in / 100 - 2));  // the newest kept
		EXPECT_EQ(kora::test::Tags(ring).back(), "new");
	}
}

// ---- Locking -----------------------------------------------------------------------------

// Slow: another process holds the log's lock for longer than the writer waits.
TEST(EventLogLock, HeldElsewhereFailsWithoutWriting) {
	kora::test::WriteLogSettings("4000");
	ASSERT_EQ(WriteRecordOfLength(100, "a"), 0);
	const std::string before = kora::test::ReadFile(kSysLog);
	kora::test::ForeignLock holder(kSysLog, LOCK_EX);
	const double start = kora::test::Now();
	EXPECT_EQ(WriteRecordOfLength(100, "b"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_LOCK_TIMEOUT);
	EXPECT_GE(kora::test::Now() - start, 9.5);
	EXPECT_EQ(kora::test::ReadFile(kSysLog), before);
}

}  // namespace
