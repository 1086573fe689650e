// Tests of the scheduled jobs: the lines written for each kind of schedule and the
// schedules refused (crontab unchanged, cron not signalled), append then replace in
// place, removal, the lines read back and refused, the reload signal (one SIGHUP a
// change; a pid file of 0, -1, text or nothing signals nobody), and Debian's cron
// reading every line the writer made without a syntax error.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kora/error.h"
#include "kora/schedule.h"
#include "support/appliance.hpp"
#include "support/signal_log.hpp"

using namespace kora::test;

namespace {

constexpr char kCrontab[] = "/etc/crontab";
constexpr char kPidFile[] = "/var/run/crond.pid";
constexpr char kSignalLog[] = "/tmp/crond.signals";
constexpr char kBefore[] =
    "SHELL=/bin/sh\n"
    "# m h dom mon dow user command\n"
    "17\t*\t*\t*\t*\troot\tcd / && run-parts --report /etc/cron.hourly\n";

KORASCHEDULE Schedule(int weekday, int start, int end, int step, int minute, const std::string &command) {
	KORASCHEDULE s{};
	s.iWeekday = weekday;
	s.iHourStart = start;
	s.iHourEnd = end;
	s.iHourInterval = step;
	s.iMinute = minute;
	std::snprintf(s.szCommand, sizeof s.szCommand, "%s", command.c_str());
	return s;
}

class Crontab : public testing::Test {
 protected:
	void SetUp() override {
		WriteFile(kCrontab, kBefore);
		cron_ = std::make_unique<SignalRecorder>(kPidFile, kSignalLog);
	}
	// SIGHUPs received so far (the recorder is stopped).
	size_t Hangups() {
		size_t n = 0;
		for (int s : cron_->Stop())
			n += s == SIGHUP;
		return n;
	}
	// Waits until the recorder has logged `n` SIGHUPs: a signal sent again while the
	// last is still pending would be received once.
	void AwaitHangups(size_t n) {
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (std::chrono::steady_clock::now() < deadline) {
			size_t seen = 0;
			for (int s : LoggedSignals(kSignalLog))
				seen += s == SIGHUP;
			if (seen >= n)
				return;
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		}
	}
	std::unique_ptr<SignalRecorder> cron_;
};

struct WriteCase {
	std::string name;
	KORASCHEDULE schedule;
	std::string line;  // the line appended; empty: refused with 0x0D00
};

std::string CommandOf(size_t size) { return "/bin/true " + std::string(size - 10, 'x'); }

std::vector<WriteCase> WriteCases() {
	return {
	    {"EveryDay", Schedule(127, 3, 3, 4, 30, "/usr/bin/daily"), "30\t3\t*\t*\t*\troot\t/usr/bin/daily"},
	    {"SundayAndSaturday", Schedule(0x41, 0, 22, 2, 0, "/usr/bin/weekend -x"),
	     "0\t0-22/2\t*\t*\t0,6\troot\t/usr/bin/weekend -x"},
	    {"SameFirstAndLastHourIsOneHour", Schedule(2, 3, 3, 4, 59, "/usr/bin/monday"),
	     "59\t3\t*\t*\t1\troot\t/usr/bin/monday"},
	    {"LineOf1023Characters", Schedule(0x3f, 3, 3, 0, 5, CommandOf(998)),
	     "5\t3\t*\t*\t0,1,2,3,4,5\troot\t" + CommandOf(998)},
	    {"NoWeekday", Schedule(0, 3, 3, 0, 30, "/usr/bin/job"), ""},
	    {"OnlyBitsAboveSaturday", Schedule(0x80, 3, 3, 0, 30, "/usr/bin/job"), ""},
	    {"FirstHourAfterLast", Schedule(127, 6, 3, 1, 30, "/usr/bin/job"), ""},
	    {"Minute60", Schedule(127, 3, 3, 0, 60, "/usr/bin/job"), ""},
	    {"NewlineInCommand", Schedule(127, 3, 3, 0, 30, "/usr/bin/job\n* * * * * root /bin/sh -c evil"), ""},
	    {"CarriageReturnInCommand", Schedule(127, 3, 3, 0, 30, "/usr/bin/job\r"), ""},
	    {"EmptyCommand", Schedule(127, 3, 3, 0, 30, ""), ""},
	    {"LineOf1024Characters", Schedule(0x3f, 3, 3, 0, 30, CommandOf(998)), ""},
	    {"CommandLongerThanCronReads", Schedule(127, 3, 3, 0, 30, CommandOf(999)), ""},
	    // cron would cut the command at a bare "%" and feed the rest to its input.
	    {"PercentWrittenAsCronNeedsIt", Schedule(127, 3, 3, 0, 30, "/bin/sh -c 'echo 50%off > /tmp/f'"),
	     "30\t3\t*\t*\t*\troot\t/bin/sh -c 'echo 50\\%off > /tmp/f'"},
	    // cron drops a backslash before "%" however it is written: no way to keep it.
	    {"BackslashBeforePercent", Schedule(127, 3, 3, 0, 30, "/bin/echo 50\\%"), ""},
	    {"CommandCronReadsOnlyUnescaped", Schedule(127, 3, 3, 0, 30, CommandOf(998 - 2) + "%%"), ""},
	};
}

void PrintTo(const WriteCase &c, std::ostream *out) { *out << c.name; }

class CrontabWrite : public Crontab, public testing::WithParamInterface<WriteCase> {};

TEST_P(CrontabWrite, WritesOrRefuses) {
	const WriteCase &c = GetParam();
	const int result = KORAScheduleSet(&c.schedule);
	if (!c.line.empty()) {
		ASSERT_EQ(result, 0);
		EXPECT_EQ(ReadFile(kCrontab), kBefore + c.line + "\n");
		EXPECT_EQ(Hangups(), 1u);
		return;
	}
	EXPECT_EQ(result, -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(ReadFile(kCrontab), kBefore);
	EXPECT_EQ(Hangups(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CrontabWrite, testing::ValuesIn(WriteCases()),
                         [](const auto &param_info) { return param_info.param.name; });

TEST_F(Crontab, SetAppendsThenReplacesInPlace) {
	KORASCHEDULE s = Schedule(42, 0, 22, 2, 30, "/usr/bin/job -a \"Set\"");
	ASSERT_EQ(KORAScheduleSet(&s), 0);
	AwaitHangups(1);
	ASSERT_EQ(KORAUpdateCrontab("/usr/bin/other", "0\t1\t*\t*\t*\troot\t/usr/bin/other"), 0);
	AwaitHangups(2);
	s.iMinute = 5;
	s.iHourInterval = 0;
	ASSERT_EQ(KORAScheduleSet(&s), 0);
	EXPECT_EQ(ReadFile(kCrontab), std::string(kBefore) +
	                                  "5\t0\t*\t*\t1,3,5\troot\t/usr/bin/job -a \"Set\"\n"
	                                  "0\t1\t*\t*\t*\troot\t/usr/bin/other\n");
	EXPECT_EQ(Hangups(), 3u);
}

TEST_F(Crontab, RemoveDeletesTheLineAndAnAbsentOneStillSignals) {
	WriteFile(kCrontab, std::string(kBefore) + "30\t3\t*\t*\t1\troot\t/usr/bin/job\n");
	ASSERT_EQ(KORAScheduleRemove("/usr/bin/job"), 0);
	EXPECT_EQ(ReadFile(kCrontab), kBefore);
	AwaitHangups(1);
	ASSERT_EQ(KORAScheduleRemove("/usr/bin/job"), 0);
	EXPECT_EQ(ReadFile(kCrontab), kBefore);
	EXPECT_EQ(Hangups(), 2u);
}

TEST_F(Crontab, RefusedRemovalsChangeNothing) {
	EXPECT_EQ(KORAScheduleRemove(""), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORAScheduleRemove(nullptr), -1);
	EXPECT_EQ(KORAUpdateCrontab("/usr/bin/job", "30\t3\t*\t*\t*\troot\t/usr/bin/job\n17 * * * * root evil"), -1);
	EXPECT_EQ(ReadFile(kCrontab), kBefore);
	EXPECT_EQ(Hangups(), 0u);
}

struct ReadCase {
	const char *name;
	const char *line;
	int result;
	int weekday, start, end, step, minute, runs;
	const char *command;
	const char *message = nullptr;  // logged when the result is -1
};

const ReadCase kReadCases[] = {
    {"RangeWithStep", "30\t0-22/2\t*\t*\t1,3,5\troot\t/usr/bin/job -a \"x\"", 1, 42, 0, 22, 2, 30, 12, "/usr/bin/job"},
    {"OneHourEveryDay", "0 7 * * * root /usr/bin/job", 1, 127, 7, 7, 0, 0, 1, "/usr/bin/job"},
    // Cron runs "*" every hour: read as hours 0 to 23 step 1, never as one hour.
    {"StarHourIsEveryHour", "15\t*\t*\t*\t2\troot\t/usr/bin/job", 1, 4, 0, 23, 1, 15, 24, "/usr/bin/job"},
    {"StarStepHours", "15\t*/6\t*\t*\t2\troot\t/usr/bin/job", 1, 4, 0, 23, 6, 15, 4, "/usr/bin/job"},
    {"HourRangeWithoutStep", "15\t1-5\t*\t*\t2\troot\t/usr/bin/job", 1, 4, 1, 5, 1, 15, 5, "/usr/bin/job"},
    {"SevenAndZeroAreSunday", "1\t2\t*\t*\t0,7\troot\t/usr/bin/job", 1, 1, 2, 2, 0, 1, 1, "/usr/bin/job"},
    // The weekday field as cron reads it: 7 is Sunday, ranges, lists, steps, names.
    {"SevenAlone", "0\t3\t*\t*\t7\troot\t/usr/bin/job", 1, 1, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"WeekdayRange", "0\t3\t*\t*\t1-5\troot\t/usr/bin/job", 1, 62, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"RangeAndDay", "0\t3\t*\t*\t1-3,5\troot\t/usr/bin/job", 1, 46, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"RangeThroughSeven", "0\t3\t*\t*\t5-7\troot\t/usr/bin/job", 1, 97, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"StepOverTheWeek", "0\t3\t*\t*\t*/2\troot\t/usr/bin/job", 1, 85, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"RangeWithStepOfDays", "0\t3\t*\t*\t1-5/2\troot\t/usr/bin/job", 1, 42, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"DayNames", "0\t3\t*\t*\tmon,WED,Sun\troot\t/usr/bin/job", 1, 11, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"DayOutOfRangePassedOver", "0\t3\t*\t*\t1,9\troot\t/usr/bin/job", 1, 2, 3, 3, 0, 0, 1, "/usr/bin/job"},
    {"PercentReadAsGiven", "0\t3\t*\t*\t*\troot\t/usr/bin/job\\%1 now", 1, 127, 3, 3, 0, 0, 1, "/usr/bin/job%1"},
    {"WeekdayText", "1\t2\t*\t*\tmonday\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "wday field format error. : monday"},
    {"WeekdayRangeBackwards", "1\t2\t*\t*\t5-1\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "wday field format error. : 5-1"},
    {"WeekdayStepZero", "1\t2\t*\t*\t*/0\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "wday field format error. : */0"},
    {"RepeatedDay", "1\t2\t*\t*\t1,1\troot\t/usr/bin/job", 1, 2, 2, 2, 0, 1, 1, "/usr/bin/job"},
    {"HourList", "1\t1,5\t*\t*\t1\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "hour field format error. : 1,5"},
    {"StarMinute", "*\t3\t*\t*\t1\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "wday or hours field from /etc/crontab is empty "},
    {"HourOutOfRange", "1\t0-24/2\t*\t*\t1\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "hour field exceeded. : "},
    {"MinuteOutOfRange", "60\t3\t*\t*\t1\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "minute field exceeded. : 60"},
    {"NegativeMinute", "-5\t3\t*\t*\t1\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "minute field exceeded. : -5"},
    {"RangeEndingBeforeItsStart", "1\t22-2/2\t*\t*\t1\troot\t/usr/bin/job", -1, 0, 0, 0, 0, 0, 0, nullptr,
     "hour field format error. : 22-2/2"},
    {"FortyCharacterHourField", "1\t0-2/1,3-4/1,5-6/1,7-8/1,9-10/1,11-12/1\t*\t*\t1\troot\t/usr/bin/job", -1, 0,
     0, 0, 0, 0, 0, nullptr, "wday or hours field from /etc/crontab is longer than 19 characters"},
};

void PrintTo(const ReadCase &c, std::ostream *out) { *out << c.name; }

class CrontabRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CrontabRead, ReadsOrRefuses) {
	const ReadCase &c = GetParam();
	WriteFile(kCrontab, std::string("# /usr/bin/job in a comment\n") + c.line + "\n");
	KORASCHEDULE s = Schedule(99, 99, 99, 99, 99, "untouched");
	const int result = KORAScheduleGet("/usr/bin/job", &s);
	ASSERT_EQ(result, c.result);
	if (c.result == 1) {
		EXPECT_EQ(s.iWeekday, c.weekday);
		EXPECT_EQ(s.iHourStart, c.start);
		EXPECT_EQ(s.iHourEnd, c.end);
		EXPECT_EQ(s.iHourInterval, c.step);
		EXPECT_EQ(s.iMinute, c.minute);
		EXPECT_EQ(s.cRunPerDay, c.runs);
		EXPECT_STREQ(s.szCommand, c.command);
		return;
	}
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_MALFORMED);
	EXPECT_TRUE(SyslogContains(c.message)) << c.message;
	EXPECT_EQ(s.iMinute, 99);  // the caller's record is left as it was
	EXPECT_STREQ(s.szCommand, "untouched");
}

INSTANTIATE_TEST_SUITE_P(Cases, CrontabRead, testing::ValuesIn(kReadCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(CrontabReadMissing, NoLineIsNotFound) {
	WriteFile(kCrontab, kBefore);
	KORASCHEDULE s{};
	EXPECT_EQ(KORAScheduleGet("/usr/bin/job", &s), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_FOUND);
	EXPECT_EQ(KORAScheduleGet(nullptr, &s), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// A pid file that names no process above 0: nobody is signalled, the change stands,
// and the caller (and its process group, the recorder included) lives on.
TEST(CrontabSignal, PidFileWithoutAProcessSignalsNobody) {
	for (const char *pid_text : {"0\n", "-1\n", "crond\n", ""}) {
		SCOPED_TRACE(pid_text);
		WriteFile(kCrontab, kBefore);
		SignalRecorder other("/var/run/other.pid", "/tmp/other.signals");
		WriteFile(kPidFile, pid_text);
		const int status = RunInChild([] {
			KORASCHEDULE s = Schedule(127, 3, 3, 0, 30, "/usr/bin/job");
			return KORAScheduleSet(&s) == 0 && KORAScheduleRemove("/usr/bin/job") == 0 ? 0 : 1;
		});
		EXPECT_EQ(status, 0);
		EXPECT_EQ(ReadFile(kCrontab), kBefore);
		EXPECT_TRUE(other.Stop().empty());
		EXPECT_TRUE(SyslogContains("Failed to hup crond"));
		unlink("/tmp/other.signals");
	}
	unlink(kPidFile);
	KORASCHEDULE s = Schedule(127, 3, 3, 0, 30, "/usr/bin/job");
	EXPECT_EQ(KORAScheduleSet(&s), 0);  // a missing pid file: the change stands too
}

// Debian's cron reads the crontab the writer made (every kind of line, the longest
// one too) and logs no syntax error; the same daemon does log one for a bad line.
bool CronReadTheCrontab() {
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (std::chrono::steady_clock::now() < deadline) {
		if (SyslogContains("@reboot jobs"))
			return true;
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
	}
	return false;
}

void RunCronOnce() {
	ClearSyslog();
	const pid_t cron = fork();
	if (cron == 0) {
		execl("/usr/sbin/cron", "cron", "-f", "-L", "15", nullptr);
		_exit(127);
	}
	ASSERT_GT(cron, 0);
	const bool read = CronReadTheCrontab();
	kill(cron, SIGTERM);
	int status = 0;
	waitpid(cron, &status, 0);
	ASSERT_TRUE(read) << "cron did not start";
}

TEST(CrontabCron, CronReadsEveryLineWritten) {
	WriteFile(kCrontab, kBefore, 0644);
	for (const WriteCase &c : WriteCases())
		(void)KORAScheduleSet(&c.schedule);
	KORASCHEDULE s = Schedule(0x7e, 1, 23, 11, 45, "/usr/kora/bin/koralocalbkp -a \"MyBackupSet\"");
	ASSERT_EQ(KORAScheduleSet(&s), 0);
	ASSERT_NE(ReadFile(kCrontab).find("\t1-23/11\t*\t*\t1,2,3,4,5,6\troot\t/usr/kora/bin/koralocalbkp"),
	          std::string::npos);
	RunCronOnce();
	EXPECT_FALSE(SyslogContains("rror")) << ReadFile(kCrontab);

	WriteFile(kCrontab, ReadFile(kCrontab) + "30\t1,5\t*\t*\t8\n", 0644);
	RunCronOnce();
	EXPECT_TRUE(SyslogContains("Syntax error"));
}

// A command holding "%" is written so cron runs it whole, and found, read and
// removed by the caller's own text.
TEST_F(Crontab, PercentCommandIsFoundAndRemovedByItsOwnText) {
	KORASCHEDULE s = Schedule(127, 3, 3, 0, 30, "/usr/bin/job%1 50%off");
	ASSERT_EQ(KORAScheduleSet(&s), 0);
	EXPECT_EQ(ReadFile(kCrontab), std::string(kBefore) + "30\t3\t*\t*\t*\troot\t/usr/bin/job\\%1 50\\%off\n");
	KORASCHEDULE read = Schedule(0, 0, 0, 0, 0, "");
	ASSERT_EQ(KORAScheduleGet("/usr/bin/job%1 50%off", &read), 1);
	EXPECT_STREQ(read.szCommand, "/usr/bin/job%1");
	s.iMinute = 31;
	ASSERT_EQ(KORAScheduleSet(&s), 0);  // replaced in place, not appended
	EXPECT_EQ(ReadFile(kCrontab), std::string(kBefore) + "31\t3\t*\t*\t*\troot\t/usr/bin/job\\%1 50\\%off\n");
	ASSERT_EQ(KORAScheduleRemove("/usr/bin/job%1 50%off"), 0);
	EXPECT_EQ(ReadFile(kCrontab), kBefore);
	EXPECT_EQ(KORAUpdateCrontab("/usr/bin/job", "0\t1\t*\t*\t*\troot\t/usr/bin/job 5\\%"), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(ReadFile(kCrontab), kBefore);
}

// The crontab is root's 0644 whatever the caller's umask: made so when missing, and
// an existing one that others could write (made under umask 0 by an older build)
// is brought to it by the next change.
TEST(CrontabMode, RootsOwn0644UnderUmaskZero) {
	unlink(kCrontab);
	for (bool existing : {false, true}) {
		SCOPED_TRACE(existing);
		if (existing)
			WriteFile(kCrontab, kBefore, 0666);
		const int status = RunInChild([] {
			umask(0);
			KORASCHEDULE s = Schedule(127, 3, 3, 0, 30, "/usr/bin/job");
			return KORAScheduleSet(&s) == 0 ? 0 : 1;
		});
		ASSERT_EQ(status, 0);
		struct stat st{};
		ASSERT_EQ(stat(kCrontab, &st), 0);
		EXPECT_EQ(st.st_mode & 07777, 0644u);
		EXPECT_EQ(st.st_uid, 0u);
		EXPECT_NE(ReadFile(kCrontab).find("30\t3\t*\t*\t*\troot\t/usr/bin/job\n"), std::string::npos);
	}
}

// Four processes each add 40 jobs of their own and then replace each of them: all
// 160 jobs stand afterwards, each once and in its replaced form.
TEST(CrontabWriters, FourProcessesLoseNoJob) {
	constexpr int kWriters = 4, kJobs = 40;
	WriteFile(kCrontab, kBefore);
	unlink(kPidFile);
	std::vector<pid_t> writers;
	for (int w = 0; w < kWriters; ++w) {
		const pid_t pid = fork();
		if (pid == 0) {
			int failed = 0;
			for (int minute : {1, 2})
				for (int j = 0; j < kJobs; ++j) {
					KORASCHEDULE s = Schedule(127, 3, 3, 0, minute, "/usr/bin/job-" + std::to_string(w) + "-" + std::to_string(j) + " x");
					failed += KORAScheduleSet(&s) != 0;
				}
			_exit(failed == 0 ? 0 : 1);
		}
		writers.push_back(pid);
	}
	for (pid_t pid : writers) {
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	const std::string crontab = ReadFile(kCrontab);
	for (int w = 0; w < kWriters; ++w)
		for (int j = 0; j < kJobs; ++j) {
			const std::string command = "/usr/bin/job-" + std::to_string(w) + "-" + std::to_string(j) + " x";
			const std::string line = "2\t3\t*\t*\t*\troot\t" + command + "\n";
			const size_t at = crontab.find(line);
			EXPECT_NE(at, std::string::npos) << command;
			EXPECT_EQ(crontab.find(command, at + line.size()), std::string::npos) << command;
		}
}

// Debian's cron runs a job holding "%" as the caller gave it: the shell gets the
// whole command, and "50%off" lands in the file. The job is set for the next minute
// of the sandbox's clock (cron runs jobs at the start of a minute).
TEST(CrontabCron, CronRunsAPercentJobWhole) {
	constexpr char kOut[] = "/tmp/cron-percent.out";
	WriteFile(kCrontab, "SHELL=/bin/sh\n", 0644);
	time_t now = time(nullptr);
	struct tm local{};
	localtime_r(&now, &local);
	if (local.tm_sec > 50) {  // too close to the minute cron may already be past
		std::this_thread::sleep_for(std::chrono::seconds(61 - local.tm_sec));
		now = time(nullptr);
	}
	const time_t when = now + 60;
	localtime_r(&when, &local);
	KORASCHEDULE s = Schedule(1 << local.tm_wday, local.tm_hour, local.tm_hour, 0, local.tm_min,
	                          std::string("/bin/sh -c 'echo 50%off > ") + kOut + "'");
	ASSERT_EQ(KORAScheduleSet(&s), 0);
	const pid_t cron = fork();
	if (cron == 0) {
		execl("/usr/sbin/cron", "cron", "-f", "-L", "15", nullptr);
		_exit(127);
	}
	ASSERT_GT(cron, 0);
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
	while (ReadFile(kOut).empty() && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(200));
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	kill(cron, SIGTERM);
	waitpid(cron, nullptr, 0);
	EXPECT_EQ(ReadFile(kOut), "50%off\n") << ReadFile(kCrontab);
}

}  // namespace
