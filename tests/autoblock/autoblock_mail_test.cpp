// Tests of the mail of a new block: with notification on, one add of a new address
// sends one "AutoBlockAdd" mail (the fake mail library records it) with the block's
// tags filled; a renewed block and notification off send none.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "autoblock/autoblock_fixture.hpp"
#include "kora/error.h"
#include "lock/lock_probe.hpp"
#include "support/processes.hpp"
#include "support/smtp.hpp"

using namespace kora::test;

namespace {

constexpr char kTemplate[] =
    "[AutoBlockAdd]\n"
    "Subject: Blocked %CLIENT_IP%\n"
    "\n"
    "%CLIENT_IP% blocked at %AUTOBLOCK_TIME% after %AUTOBLOCK_ATTEMPTS% attempts in "
    "%AUTOBLOCK_ATTEMPT_MIN% minutes\n";

// The template and settings of the mail; with `adopt`, this process reaps the mail
// senders (WaitForMailChild).
void StageMail(bool notify, bool adopt = true) {
	InstallSmtpFake();
	if (adopt)
		AdoptMailSenders();
	WriteFile("/usr/kora/koraman/webman/texts/enu/mails", kTemplate);
	WriteFile("/etc/korainfo.conf",
	          std::string("eventsmtp=\"smtp.example.net\"\neventmail1=\"admin@example.net\"\n"
	                      "eventmail2=\"second@example.net\"\nautoblock_attempts=\"5\"\n"
	                      "autoblock_attempt_min=\"10\"\nautoblock_notify=\"") +
	              (notify ? "yes" : "no") + "\"\n");
}

// Waits for the mail sender the add started; false when it started none.
bool WaitForMailChild() {
	int status = -1;
	const pid_t pid = waitpid(-1, &status, 0);
	return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AutoBlockMail, NewBlockSendsOneMail) {
	StageMail(true);
	ASSERT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), 0);
	ASSERT_TRUE(WaitForMailChild());
	const std::vector<SmtpRequest> mails = RecordedMails();
	ASSERT_EQ(mails.size(), 1u);
	ASSERT_EQ(mails[0].to.size(), 2u);
	EXPECT_EQ(mails[0].to[0].addr, "second@example.net");
	EXPECT_EQ(mails[0].to[1].addr, "admin@example.net");
	ASSERT_TRUE(mails[0].subject.has_value());
	const std::string subject = *mails[0].subject;
	ASSERT_EQ(subject.rfind("=?UTF-8?B?", 0), 0u) << subject;
	EXPECT_NE(Base64Bytes(subject.substr(10, subject.size() - 12)).find("Blocked 10.0.0.1"),
	          std::string::npos)
	    << subject;
	char when[64] = "";
	const time_t blocked = ReadBlockList().back().time;
	ctime_r(&blocked, when);
	std::string time_text(when);
	time_text.pop_back();  // its LF
	ASSERT_TRUE(mails[0].body.has_value());
	EXPECT_NE(mails[0].body->find("10.0.0.1 blocked at " + time_text +
	                              " after 5 attempts in 10 minutes"),
	          std::string::npos)
	    << *mails[0].body;
}

TEST(AutoBlockMail, RenewedBlockOrNotificationOffSendsNone) {
	StageMail(false);
	ASSERT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), 0);  // new, but notification off
	StageMail(true);
	ASSERT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), 0);  // renewed
	EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child was started
	EXPECT_EQ(errno, ECHILD);
	EXPECT_TRUE(RecordedMails().empty());
	EXPECT_EQ(BlockEvents().size(), 1u);
}

}  // namespace

namespace {

// The requests the fake has recorded so far, counted by their end lines (senders may
// be writing meanwhile).
size_t RequestsRecorded() {
	if (!FileExists("/sim/smtp.log"))
		return 0;
	const std::string log = ReadFile("/sim/smtp.log");
	size_t count = 0;
	for (size_t at = log.find("\nend\n"); at != std::string::npos; at = log.find("\nend\n", at + 1))
		++count;
	return count;
}

// A mail server that never answers, and 30 new blocks with notification on: every
// add is done with its block in place (none waits for another's turn, which a
// sender holding the turn's flock would make it do for 30 s and then fail), the
// hanging senders hold none of the adds' locks, and the caller is left with no
// child at all, zombie or other.
TEST(AutoBlockMail, HangingMailServerHoldsNoLockAndLeavesNoZombie) {
	StageMail(true, false);
	SetSmtpHang();
	for (int i = 1; i <= 30; ++i) {
		const std::string ip = "10.0.1." + std::to_string(i);
		ASSERT_EQ(KORAAutoBlockIPAdd(ip.c_str()), 0) << ip << " 0x" << std::hex << KLIBErrorGet();
	}
	EXPECT_EQ(ReadBlockList().size(), 30u);
	for (int waited = 0; RequestsRecorded() < 30 && waited < 600; ++waited)
		usleep(50 * 1000);
	EXPECT_EQ(RequestsRecorded(), 30u) << "every sender reached the server, which holds it";
	EXPECT_EQ(ProbeLock(SZF_AUTOBLOCK_LOCK), LockState::kFree);
	for (const char *lock : {"/tmp/lock/lock_korainfo", "/tmp/lock/lock_pw", "/tmp/lock/lock_gr"})
		EXPECT_EQ(ProbeLock(lock), LockState::kFree) << lock;
	EXPECT_EQ(ZombiesOf(getpid()), 0);
	EXPECT_TRUE(ChildrenOf(getpid()).empty());
}

}  // namespace
