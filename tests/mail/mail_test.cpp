// Tests of the notification mail, read back from the fake mail library's record:
// recipients and sender, settings, the template's subject and body, the built-in
// tags (addresses of real test interfaces, the DDNS web address), the failure
// callback's event record, long subjects and lists, and links planted where a
// predictable working file would have been.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/hash.h"
#include "kora/mail.h"
#include "support/appliance.hpp"
#include "support/network.hpp"
#include "support/planter.hpp"
#include "support/processes.hpp"
#include "support/ring_log.hpp"
#include "support/smtp.hpp"

using namespace kora::test;

namespace {

constexpr char kSettings[] = "/etc/korainfo.conf";
constexpr char kDefaults[] = "/etc.defaults/korainfo.conf";
constexpr char kTemplate[] = "/usr/kora/koraman/webman/texts/enu/mails";
constexpr char kBaseSettings[] =
    "eventsmtp=\"smtp.example.net\"\n"
    "eventmail1=\"admin@example.net\"\n"
    "eventmail2=\"second@example.net\"\n";
// The sections before and after [AutoBlockAdd] test that the read stops at the next section
// header. The spaces, tab and CR at the end of the Client line are expected to be stripped (Body
// ends it with ")\n"). %NOPE% is not in the tag set, so it must come through as written. The
// subject text keeps the space after "Subject:".
constexpr char kBaseTemplate[] =
    "[Other]\nSubject: other\nnot this\n"
    "[AutoBlockAdd]\n"
    "Subject: Blocked %CLIENT_IP%\n"
    "\n"
    "Client %CLIENT_IP% on %HOSTNAME% (%COMPANY_NAME%)  \t\r\n"
    "IP: %IP_ADDR%\n"
    "URL: %HTTP_URL%\n"
    "Keep: %NOPE%\n"
    "[Next]\nSubject: next\n";

// Sends the mail with the tag CLIENT_IP and waits for its sender; the sender's exit
// status.
int SendAndWait(const char *tag = "AutoBlockAdd", const char *to = nullptr) {
	AdoptMailSenders();
	// The tag keys carry their percent signs, as they appear in the template. Only %CLIENT_IP% is
	// set by the caller; the library adds the rest.
	PKLIBSZHASH tags = KLIBSzHashAlloc(512);
	KLIBSzHashSetValue(&tags, "%CLIENT_IP%", "10.1.2.3");
	// With no recipient the plain send is used; otherwise the send-to form is used. A positive
	// result is the pid of the sender process, which is waited on below.
	const int pid = to == nullptr ? KORAMailSend(tag, &tags) : KORAMailSendTo(tag, &tags, to);
	EXPECT_GT(pid, 0);
	// KORAMailReadByTagAndConvert adds %HOSTNAME% to the hash it is given, so this shows that the
	// send leaves the caller's hash without it.
	EXPECT_STREQ(SzKLIBSzHashGetValue(tags, "%HOSTNAME%"), nullptr) << "caller's hash changed";
	KLIBSzHashFree(tags);
	int status = -1;
	// This is the raw waitpid status, so 0 means the sender exited normally with code 0. Every
	// caller compares it with 0, even when no mail goes out.
	EXPECT_EQ(waitpid(pid, &status, 0), pid);
	return status;
}

// The body lines after the first, as the template above fills them.
std::string Body(const std::string &ip, const std::string &url, const std::string &company = "V") {
	// The ip and url arguments fill %IP_ADDR% and %HTTP_URL%, which are empty when there are no
	// test interfaces and no usable DDNS entry. The company defaults to "V", the mailfrom value
	// the cases write to the defaults file.
	return "Client 10.1.2.3 on kora (" + company + ")\nIP: " + ip + "\nURL: " + url +
	       "\nKeep: %NOPE%\n";
}

// The texts of the failure events in the system log.
std::vector<std::string> MailFailureEvents() {
	std::vector<std::string> texts;
	// A log that was never created means no failure was recorded.
	if (!FileExists("/var/log/korasys.log"))
		return texts;
	for (const LogRecord &r : DecodeRingLog("/var/log/korasys.log").records)
		if (r.code == KORA_EVENT_MAIL_FAILED) {
			// Every mail failure record must have level 3, and its first string is the text that
			// was recorded.
			EXPECT_EQ(r.level, 3);
			texts.push_back(r.strings[0]);
		}
	return texts;
}

// One composition scenario. When mails is 0, check is null and is never called.
struct Case {
	const char *label;
	std::string settings;   // /etc/korainfo.conf
	std::string defaults;   // /etc.defaults/korainfo.conf
	std::string templ;      // the template file
	const char *to;         // the recipient given, or NULL
	const char *tag;
	int mails;              // requests expected
	std::function<void(const SmtpRequest &)> check;
};

// The Whole section has hostname, username and passwd, while Part has only hostname. The "lacks
// keys" case expects the Part entry to give no URL.
const std::string kDdnsConf =
    "[Whole]\nhostname=nas.example.org\nusername=u\npasswd=p\n[Part]\nhostname=part.example.org\n";

std::vector<Case> Cases() {
	const std::string base = kBaseSettings;
	const std::string from = "mailfrom=\"V\"\n";
	return {
	    {"no first address: nothing sent, even to a recipient", "eventsmtp=\"s\"\neventmail2=\"b@x\"\n",
	     from, kBaseTemplate, "r@x", "AutoBlockAdd", 0, nullptr},
	    {"no server: nothing sent", "eventmail1=\"a@x\"\n", from, kBaseTemplate, nullptr,
	     "AutoBlockAdd", 0, nullptr},
	    {"a recipient alone", base, from, kBaseTemplate, "r@example.net", "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) {
		     ASSERT_EQ(m.to.size(), 1u);
		     EXPECT_EQ(m.to[0].addr, "r@example.net");
		     EXPECT_EQ(m.from[0].addr, "admin@example.net");
	     }},
	    {"both notification addresses, the second first", base, from, kBaseTemplate, nullptr,
	     "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) {
		     ASSERT_EQ(m.to.size(), 2u);
		     EXPECT_EQ(m.to[0].addr, "second@example.net");
		     EXPECT_EQ(m.to[1].addr, "admin@example.net");
		     EXPECT_EQ(m.to[0].name, std::nullopt);
		     ASSERT_EQ(m.from.size(), 1u);
		     EXPECT_EQ(m.from[0].addr, "admin@example.net");
		     EXPECT_EQ(m.from[0].name, "kora - V");
		     EXPECT_EQ(m.server, "smtp.example.net");
		     EXPECT_EQ(m.port, 25);
		     EXPECT_EQ(m.auth, 0);
		     EXPECT_EQ(m.user, std::nullopt);
		     EXPECT_EQ(m.pass, std::nullopt);
		     EXPECT_EQ(m.ssl, 0);
		     EXPECT_EQ(m.reserved0 | m.reserved1, 0);
		     EXPECT_EQ(m.subject, "=?UTF-8?B?" + Base64Text(" Blocked 10.1.2.3") + "?=");
		     EXPECT_EQ(m.body, Body("", ""));
		     EXPECT_EQ(m.header,
		               "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n");
	     }},
	    {"the first address alone; without mailfrom the sender is Korabox",
	     "eventsmtp=\"s\"\neventmail1=\"a@x\"\neventport=\"0\"\n", "", kBaseTemplate, nullptr,
	     "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) {
		     ASSERT_EQ(m.to.size(), 1u);
		     EXPECT_EQ(m.to[0].addr, "a@x");
		     EXPECT_EQ(m.from[0].name, "Korabox");
		     EXPECT_EQ(m.port, 25);
		     EXPECT_EQ(m.body, Body("", "", ""));
	     }},
	    {"port, authentication in any case, encryption",
	     base + "eventport=\"587\"\neventauth=\"YeS\"\neventuser=\"u\"\neventpass=\"p w\"\n"
	            "eventusessl=\"yes\"\n",
	     from, kBaseTemplate, nullptr, "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) {
		     EXPECT_EQ(m.port, 587);
		     EXPECT_EQ(m.auth, 1);
		     EXPECT_EQ(m.user, "u");
		     EXPECT_EQ(m.pass, "p w");
		     EXPECT_EQ(m.ssl, 1);
	     }},
	    {"section names are case-sensitive", base, from, kBaseTemplate, nullptr, "autoblockadd", 0,
	     nullptr},
	    {"a template without %HTTP_URL% still sends", base, from,
	     "[AutoBlockAdd]\nSubject:x\nonly %CLIENT_IP%\n", nullptr, "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) {
		     EXPECT_EQ(m.subject, "=?UTF-8?B?" + Base64Text("x") + "?=");
		     EXPECT_EQ(m.body, "only 10.1.2.3\n");
	     }},
	    {"DDNS on with a whole entry", base + "ddns_update=\"Yes\"\nddns_select=\"Whole\"\n", from,
	     kBaseTemplate, nullptr, "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) { EXPECT_EQ(m.body, Body("", ", http://nas.example.org:5000/")); }},
	    {"DDNS on with an entry that lacks keys",
	     base + "ddns_update=\"yes\"\nddns_select=\"Part\"\nadmin_port=\"8080\"\n", from,
	     kBaseTemplate, nullptr, "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) { EXPECT_EQ(m.body, Body("", "")); }},
	    {"DDNS on with a missing entry", base + "ddns_update=\"yes\"\nddns_select=\"None\"\n", from,
	     kBaseTemplate, nullptr, "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) { EXPECT_EQ(m.body, Body("", "")); }},
	    {"a long subject and body are cut, the subject still encoded whole", base, from,
	     "[AutoBlockAdd]\nSubject:" + std::string(600, 's') + "\n" + std::string(5000, 'b') + "\n",
	     nullptr, "AutoBlockAdd", 1,
	     [](const SmtpRequest &m) {
		     ASSERT_TRUE(m.subject.has_value());
		     EXPECT_EQ(m.subject->substr(0, 10), "=?UTF-8?B?");
		     EXPECT_EQ(m.subject->substr(m.subject->size() - 2), "?=");
		     EXPECT_EQ(Base64Bytes(m.subject->substr(10, m.subject->size() - 12)),
		               std::string(511, 's'));
		     EXPECT_EQ(m.body, std::string(4095, 'b'));
	     }},
	};
}

TEST(MailSend, ComposesEachMailAsTheSettingsAndTemplateSay) {
	// Each case reinstalls the fake and rewrites every file, the empty ones included, so nothing
	// carries over from the case before. Removing the fake's log leaves RecordedMails with this
	// case's requests only.
	for (const Case &c : Cases()) {
		SCOPED_TRACE(c.label);
		InstallSmtpFake();
		WriteFile(kSettings, c.settings);
		WriteFile(kDefaults, c.defaults);
		WriteFile(kTemplate, c.templ);
		WriteFile("/etc/ddns.conf", kDdnsConf);
		unlink("/sim/smtp.log");
		EXPECT_EQ(SendAndWait(c.tag, c.to), 0);
		const std::vector<SmtpRequest> mails = RecordedMails();
		// The count is asserted first, so mails[0] exists whenever check is set.
		ASSERT_EQ(static_cast<int>(mails.size()), c.mails);
		if (c.check)
			c.check(mails[0]);
	}
}

TEST(MailSend, TagMissingFromTheTemplateIsAnEvent) {
	InstallSmtpFake();
	WriteFile(kSettings, kBaseSettings);
	WriteFile(kTemplate, kBaseTemplate);
	// A tag with no section still ends the sender with 0. The failure shows up as one event and a
	// syslog line.
	EXPECT_EQ(SendAndWait("Missing"), 0);
	EXPECT_TRUE(RecordedMails().empty());
	EXPECT_EQ(MailFailureEvents(), std::vector<std::string>{"Failed to found mail tag"});
	EXPECT_TRUE(SyslogContains("Failed to read mail tag [Missing]."));
}

TEST(MailSend, LibraryFailureTextIsAnEvent) {
	InstallSmtpFake();
	// The fake library records the request and then reports this text as its failure. The text is
	// copied unchanged into both the event and the syslog line.
	SetSmtpFailure("550 relay denied");
	WriteFile(kSettings, kBaseSettings);
	WriteFile(kTemplate, kBaseTemplate);
	EXPECT_EQ(SendAndWait(), 0);
	EXPECT_EQ(RecordedMails().size(), 1u);
	EXPECT_EQ(MailFailureEvents(), std::vector<std::string>{"550 relay denied"});
	EXPECT_TRUE(SyslogContains("Failed to send email. (550 relay denied)"));
}

TEST(MailSend, EightInterfacesFillTheListsWithWholeEntries) {
	std::vector<TestInterface> interfaces;
	std::vector<std::string> addresses;
	for (int i = 0; i < 8; ++i) {
		const std::string ip = "192.168.100.10" + std::to_string(i + 1);
		interfaces.push_back({.name = "eth" + std::to_string(i), .ipv4 = ip});
		addresses.push_back(ip);
	}
	TestNetwork net(interfaces);
	InstallSmtpFake();
	// A 15-character port makes each web address 41 bytes: six fit the list's 255.
	WriteFile(kSettings, std::string(kBaseSettings) + "admin_port=\"123456789012345\"\n"
	                                                  "ddns_update=\"yes\"\nddns_select=\"Whole\"\n");
	WriteFile(kDefaults, "mailfrom=\"V\"\n");
	WriteFile(kTemplate, kBaseTemplate);
	WriteFile("/etc/ddns.conf", kDdnsConf);
	EXPECT_EQ(SendAndWait(), 0);
	const std::vector<SmtpRequest> mails = RecordedMails();
	ASSERT_EQ(mails.size(), 1u);
	std::string ips;
	std::string urls;
	for (size_t i = 0; i < addresses.size(); ++i) {
		ips += (i == 0 ? "" : ", ") + addresses[i];
		// Only the first six interface web addresses are expected, and the DDNS address is not in
		// the list.
		if (i < 6)
			urls += (i == 0 ? "" : ", ") + ("http://" + addresses[i] + ":123456789012345/");
	}
	EXPECT_EQ(mails[0].body, Body(ips, urls));
}

// Links to a file of root's, planted by an unprivileged user at every name the
// working file could have had with the next process ids, are never followed.
TEST(MailSend, PlantedLinksAtForeseeableNamesAreNeverFollowed) {
	InstallSmtpFake();
	WriteFile(kSettings, kBaseSettings);
	WriteFile(kTemplate, kBaseTemplate);
	WriteFile("/etc/victim", "root's own\n", 0644);
	// ns_last_pid is the last pid the kernel handed out. Planting links for the next 100 pids
	// covers the pid the sender process, and any process it starts, is likely to get.
	const int last = std::stoi(ReadFile("/proc/sys/kernel/ns_last_pid"));
	// The lambda runs as an unprivileged user and fails on the first link it cannot make. The
	// ASSERT needs a positive result before sending.
	ASSERT_GT(PlantAsNobody(
	              [last] {
		              for (int pid = last + 1; pid <= last + 100; ++pid)
			              if (symlink("/etc/victim", ("/tmp/tempmail." + std::to_string(pid)).c_str()) != 0)
				              return false;
		              return true;
	              },
	              false),
	          0);
	EXPECT_EQ(SendAndWait(), 0);
	EXPECT_EQ(RecordedMails().size(), 1u);
	// The victim's content and mode are both unchanged after the send, so nothing was written
	// through a link.
	EXPECT_EQ(ReadFile("/etc/victim"), "root's own\n");
	struct stat st{};
	ASSERT_EQ(stat("/etc/victim", &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0644u);
	// Every planted name is still a symbolic link, so the sender neither replaced nor removed any
	// of them.
	for (int pid = last + 1; pid <= last + 100; ++pid) {
		const std::string link = "/tmp/tempmail." + std::to_string(pid);
		ASSERT_EQ(lstat(link.c_str(), &st), 0) << link;
		EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
	}
	// No working file is left behind: only the links.
	for (const auto &entry : std::filesystem::directory_iterator("/tmp"))
		if (entry.path().filename().string().rfind("tempmail", 0) == 0) {
			EXPECT_TRUE(entry.is_symlink()) << entry.path();
		}
}

// The names of the working files left in /tmp.
std::vector<std::string> WorkingFilesLeft() {
	std::vector<std::string> left;
	// The same prefix test as above, but here every match is collected, links included.
	for (const auto &entry : std::filesystem::directory_iterator("/tmp"))
		if (entry.path().filename().string().rfind("tempmail", 0) == 0)
			left.push_back(entry.path().string());
	return left;
}

TEST(MailReadByTagAndConvert, FailuresLeaveNoWorkingFile) {
	struct Failure {
		const char *label;
		std::string templ;
		const char *tag;
		const char *value;  // of the tag %BAD%
		int code;
	};
	// A subject line is required in the section. A missing section is NOT_FOUND. A tag value with
	// a line break is refused wherever it would land, here in the subject.
	const Failure cases[] = {
	    {"no subject line", "[T]\nno subject here\n", "T", "b", KLIB_ERR_MALFORMED},
	    {"no such section", "[U]\nSubject: x\n", "T", "b", KLIB_ERR_NOT_FOUND},
	    {"a tag value that would add a line", "[T]\nSubject: %BAD%\n", "T", "a\nb",
	     KLIB_ERR_BAD_PARAMETER},
	};
	for (const Failure &c : cases) {
		SCOPED_TRACE(c.label);
		WriteFile(kTemplate, c.templ);
		PKLIBSZHASH tags = KLIBSzHashAlloc(512);
		KLIBSzHashSetValue(&tags, "%BAD%", c.value);
		char subject[64];
		char body[64];
		// Both buffers are 64 bytes, which is enough for these templates, so only the case itself
		// can fail.
		EXPECT_EQ(KORAMailReadByTagAndConvert("enu", c.tag, subject, sizeof subject, body,
		                                      sizeof body, &tags),
		          -1);
		EXPECT_EQ(KLIBErrorGet(), c.code);
		KLIBSzHashFree(tags);
		// After each failure no working file may remain in /tmp.
		EXPECT_EQ(WorkingFilesLeft(), std::vector<std::string>{});
	}
}

TEST(MailReadByTagAndConvert, SplitsSubjectAndBody) {
	// The line before Subject goes to the body. The CR ending the subject is stripped, and the
	// whitespace-only and empty lines right after it are dropped before the body resumes.
	WriteFile(kTemplate, "[T]\nbefore\nSubject: s %X%\r\n \n\nbody %X%\n");
	PKLIBSZHASH tags = KLIBSzHashAlloc(512);
	KLIBSzHashSetValue(&tags, "%X%", "x");
	char subject[64];
	char body[64];
	ASSERT_EQ(KORAMailReadByTagAndConvert("enu", "T", subject, sizeof subject, body, sizeof body,
	                                      &tags),
	          0);
	EXPECT_STREQ(subject, " s x");
	EXPECT_STREQ(body, "before\nbody x\n");
	// Unlike the send, this call adds its built-in tags to the caller's hash.
	EXPECT_STREQ(SzKLIBSzHashGetValue(tags, "%HOSTNAME%"), "kora");
	KLIBSzHashFree(tags);
	EXPECT_EQ(WorkingFilesLeft(), std::vector<std::string>{});
}

TEST(MailGet, ReadsTheSettingsOrNothing) {
	// Keys that are not present read as empty strings, and "no" turns authentication off.
	WriteFile(kSettings, "eventsmtp=\"s\"\neventport=\"2525\"\neventauth=\"no\"\neventmail1=\"a@x\"\n");
	KORAMAILCONF conf;
	ASSERT_EQ(KORAMailGet(&conf), 0);
	EXPECT_STREQ(conf.szServer, "s");
	EXPECT_EQ(conf.iPort, 2525);
	EXPECT_EQ(conf.fAuth, 0);
	EXPECT_STREQ(conf.szUser, "");
	EXPECT_STREQ(conf.szMail1, "a@x");
	EXPECT_STREQ(conf.szMail2, "");
	KORAMailConfFree(&conf);
	// Freeing the record also nulls its pointers.
	EXPECT_EQ(conf.szServer, nullptr);
	// A value too long for its buffer is a read error: nothing is kept.
	WriteFile(kSettings, "eventsmtp=\"s\"\neventuser=\"" + std::string(300, 'u') + "\"\n");
	EXPECT_EQ(KORAMailGet(&conf), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BUFFER_TOO_SMALL);
	EXPECT_EQ(conf.szServer, nullptr);
	EXPECT_TRUE(SyslogContains("Failed to get SMTP auth user."));
}

TEST(MailFillSMTPStruct, RefusesAnEmptyServer) {
	// Only the server is set; the empty string is what is refused.
	KORAMAILCONF conf{};
	conf.szServer = const_cast<char *>("");
	KORASMTP smtp{};
	EXPECT_EQ(KORAMailFillSMTPStruct(&smtp, &conf, "n", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_TRUE(SyslogContains("SMTP server can't be empty."));
}

// Recipients and senders that would add a line to what the mail library sends (a
// second RCPT TO, a forged header) are refused with 0x0D00: at once when the caller
// gives them, in the sender (nothing sent) when they come from the settings.
TEST(MailSend, AddressesHoldingCrLfOrNulAreRefused) {
	using namespace std::string_literals;
	// The closing '>' and CR LF would end the first address and start a second RCPT TO command.
	const std::string injected = "a@example.com>\r\nRCPT TO:<evil@example.com>";
	struct Refused {
		const char *label;
		std::string settings;     // /etc/korainfo.conf
		std::string defaults;     // /etc.defaults/korainfo.conf
		std::string to;           // "" for none
		const char *given_mail1;  // a settings record given by the caller (NULL: none)
		const char *given_mail2;
		bool at_once;             // refused by the call itself, nothing started
	};
	const std::string base = kBaseSettings;
	// Recipients and records given by the caller are refused at once. Values read from the
	// settings are refused inside the sender, which still exits with 0. The cases ending in "s"
	// are std::string literals, so their NUL bytes are kept and written to the file.
	const Refused cases[] = {
	    {"a recipient with CR LF", base, "", injected, nullptr, nullptr, true},
	    {"a recipient with LF", base, "", "a@x\nb@x", nullptr, nullptr, true},
	    {"a recipient with CR", base, "", "a@x\rb@x", nullptr, nullptr, true},
	    {"a given first address with CR LF", base, "", "", "a@x\r\nDATA", "", true},
	    {"a given second address with LF", base, "", "", "a@x", "b@x\nc@x", true},
	    {"the stored first address with CR", "eventsmtp=\"s\"\neventmail1=\"a@x\rRCPT TO:<e@x>\"\n", "", "",
	     nullptr, nullptr, false},
	    {"the stored second address with NUL", "eventsmtp=\"s\"\neventmail1=\"a@x\"\neventmail2=\"b@x\0e@x\"\n"s,
	     "", "", nullptr, nullptr, false},
	    {"the stored first address with NUL", "eventsmtp=\"s\"\neventmail1=\"a@x\0\rRCPT\"\n"s, "", "", nullptr,
	     nullptr, false},
	    {"a sender name with CR", base, "mailfrom=\"V\rBcc: e@x\"\n", "", nullptr, nullptr, false},
	};
	for (const Refused &c : cases) {
		SCOPED_TRACE(c.label);
		InstallSmtpFake();
		AdoptMailSenders();
		WriteFile(kSettings, c.settings);
		WriteFile(kDefaults, c.defaults);
		WriteFile(kTemplate, kBaseTemplate);
		unlink("/sim/smtp.log");
		KORAMAILCONF given{};
		given.szServer = const_cast<char *>("smtp.example.net");
		given.szMail1 = const_cast<char *>(c.given_mail1);
		given.szMail2 = const_cast<char *>(c.given_mail2);
		// The error code is cleared first, so the check below sees only the code set by this call.
		KLIBErrorSetCode(0);
		const int pid = KORAMailSendMessage("AutoBlockAdd", nullptr, c.to.empty() ? nullptr : c.to.c_str(),
		                                    c.given_mail1 != nullptr ? &given : nullptr);
		if (c.at_once) {
			EXPECT_EQ(pid, -1);
			EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
			// A refusal at once must come before any process is started.
			EXPECT_TRUE(ChildrenOf(getpid()).empty()) << "a process was started";
		} else {
			ASSERT_GT(pid, 0);
			int status = -1;
			EXPECT_EQ(waitpid(pid, &status, 0), pid);
			EXPECT_EQ(status, 0);
		}
		// No case, whether refused at once or in the sender, may reach the mail library.
		EXPECT_EQ(RecordedMails().size(), 0u);
	}
	// Across the cases, both the NUL refusal and the line-break refusal must have been logged.
	EXPECT_TRUE(SyslogContains("holds a NUL byte."));
	EXPECT_TRUE(SyslogContains("holds a line break."));
}

TEST(MailFillSMTPStruct, RefusesASenderNameOrAddressWithALineBreak) {
	struct FillCase {
		const char *label;
		const char *mail1, *mail2, *from, *to;
	};
	const FillCase cases[] = {
	    {"sender name", "a@x", "", "n\r\nBcc: e@x", nullptr},
	    {"first address", "a@x\n", "", "n", nullptr},
	    {"second address", "a@x", "b@x\r", "n", nullptr},
	    {"recipient", "a@x", "", "n", "r@x\r\nRCPT TO:<e@x>"},
	};
	for (const FillCase &c : cases) {
		SCOPED_TRACE(c.label);
		KORAMAILCONF conf{};
		conf.szServer = const_cast<char *>("s");
		conf.szMail1 = const_cast<char *>(c.mail1);
		conf.szMail2 = const_cast<char *>(c.mail2);
		KORASMTP smtp{};
		EXPECT_EQ(KORAMailFillSMTPStruct(&smtp, &conf, c.from, c.to), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
		// On refusal, not even the server is filled in, so the struct is left as it was given.
		EXPECT_EQ(smtp.szServer, nullptr);  // nothing filled
		EXPECT_EQ(smtp.pFrom, nullptr);
		EXPECT_EQ(smtp.pTo, nullptr);
	}
}

TEST(MailSend, MissingMailLibraryEndsTheChildQuietly) {
	WriteFile(kSettings, kBaseSettings);
	WriteFile(kTemplate, kBaseTemplate);
	// Without the mail library, the sender logs the dlopen failure and still exits with 0. It also
	// removes its working file.
	unlink("/lib/libkorasmtp.so");
	EXPECT_EQ(SendAndWait(), 0);
	EXPECT_TRUE(SyslogContains("dlopen failed. (/lib/libkorasmtp.so"));
	EXPECT_EQ(WorkingFilesLeft(), std::vector<std::string>{});
}

TEST(MailSend, RefusesAnEmptyTag) {
	EXPECT_EQ(KORAMailSend(nullptr, nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	// An empty tag is refused just as a null one is.
	EXPECT_EQ(KORAMailSend("", nullptr), -1);
}

}  // namespace
