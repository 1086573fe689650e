// mail_send_message.cpp - KORAMailSend, KORAMailSendTo and KORAMailSendMessage: a
// forked process composes the mail from its template and hands it to the platform's
// mail library; the caller only pays for two forks.
//
// The caller forks a first child, which lets go of every lock and descriptor of the
// caller's, forks the sender, reports the sender's pid through a pipe and ends at
// once; the caller reaps it right away. So a mail server that never answers holds
// none of the caller's locks, and no notification leaves a zombie in the caller.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/fd.hpp"
#include "file/file_internal.hpp"
#include "kora/file.h"
#include "lock/lock_table.hpp"
#include "mail/mail_internal.hpp"

namespace kora::mail {

namespace {

constexpr int kSubjectSize = 512;
// The first child's end of the pipe that reports the sender's pid.
constexpr int kReportFd = 3;
constexpr int kBodySize = 4096;
constexpr int kDisplayNameSize = 128;

// The mail library loaded in the child, and what it has to release: the request
// (through the library's own free) and the library itself, on every way out.
class SmtpLibrary {
 public:
	explicit SmtpLibrary(KORASMTP *request) noexcept : request_(request) {}
	SmtpLibrary(const SmtpLibrary &) = delete;
	SmtpLibrary &operator=(const SmtpLibrary &) = delete;
	~SmtpLibrary() {
		if (free_ != nullptr)
			free_(request_);
		if (handle_ != nullptr)
			dlclose(handle_);
	}
	// Loads the library and looks up its three operations, in order; the first
	// failure is logged and the later symbols are not looked up.
	bool load() noexcept {
		handle_ = dlopen(SZF_MAIL_SMTP_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
		if (handle_ == nullptr) {
			KORA_LOG_ERR("dlopen failed. (%s)\n", dlerror());
			return false;
		}
		return find("KORASMTPSendEmail", &send_) && find("KORASMTPFreeKORASMTP", &free_) &&
		       find("SzBase64Encode", &encode_);
	}
	PFNKORASMTPSENDEMAIL send() const noexcept { return send_; }
	PFNSZBASE64ENCODE encode() const noexcept { return encode_; }

 private:
	template <typename Fn>
	bool find(const char *name, Fn *fn) noexcept {
		dlerror();
		void *symbol = dlsym(handle_, name);
		const char *error = dlerror();
		if (error != nullptr || symbol == nullptr) {
			KORA_LOG_ERR("dlsym failed. (%s)", error != nullptr ? error : name);
			return false;
		}
		*fn = reinterpret_cast<Fn>(symbol);
		return true;
	}

	KORASMTP *request_;
	void *handle_ = nullptr;
	PFNKORASMTPSENDEMAIL send_ = nullptr;
	PFNKORASMTPFREEKORASMTP free_ = nullptr;
	PFNSZBASE64ENCODE encode_ = nullptr;
};

// The settings record the child read itself, released on every way out.
struct OwnSettings {
	KORAMAILCONF conf{};
	~OwnSettings() { KORAMailConfFree(&conf); }
};

bool is_empty(const char *text) noexcept { return text == nullptr || text[0] == '\0'; }

// Standard input, output and error on /dev/null: the child has no terminal of the
// caller's to write to.
void detach_standard_streams() noexcept {
	const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
	if (null < 0)
		return;
	for (int fd = 0; fd <= 2; ++fd)
		dup2(null, fd);
	if (null > 2)
		close(null);
}

// The child's first act: it lets go of everything of its parent's that another
// process could wait for. The library's lock files are closed without unlocking (the
// parent keeps its locks), among them the writers' lock an auto-block add holds,
// which the child would otherwise keep for as long as the mail server makes it wait;
// every other descriptor is closed too. Only `keep` (the
// report pipe, moved to descriptor 3) stays. The syslog socket is closed first so
// that the next message opens its own instead of writing into a reused number.
void release_parent_state(int keep) noexcept {
	(void)forget_inherited_locks();
	closelog();
	if (keep < 3)
		keep = fcntl(keep, F_DUPFD_CLOEXEC, 3);
	detach_standard_streams();
	if (keep >= 0 && keep != kReportFd)
		dup2(keep, kReportFd);
	closefrom(kReportFd + 1);
}

// "maillang", "enu" when it cannot be had (absent, over 7 characters, unreadable).
std::string mail_language() {
	char lang[8] = {};
	int got = 0;
	Status st = file::get_key_value(SZF_KORA_INFO, "maillang", lang, sizeof lang, 0, &got);
	if (st.ok() && got > 0)
		return lang;
	KORA_LOG_ERR("Failed to get maillang, use enu instead. koraerr=[0x%04X]",
	             static_cast<unsigned>(st.ok() ? KLIB_ERR_NOT_FOUND : st.code()));
	return "enu";
}

// The sender's display name: "<host> - <mailfrom>", or "Korabox" without one.
// KLIB_ERR_BAD_PARAMETER (logged) when "mailfrom" holds a NUL byte: the name would be
// another than the one stored (a CR or LF in it is refused with the addresses).
Status display_name(std::string *name) {
	char from[512] = {};
	int got = 0;
	bool holds_nul = false;
	if (!file::get_key_value(SZF_KORA_INFO_DEFAULTS, "mailfrom", from, sizeof from, 0, &got, &holds_nul).ok() ||
	    got <= 0) {
		*name = "Korabox";
		return Status::Ok();
	}
	if (holds_nul) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Bad parameter: mailfrom holds a NUL byte.");
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	char text[kDisplayNameSize];
	std::snprintf(text, sizeof text, "%s - %s", short_host_name().c_str(), from);
	*name = text;
	return Status::Ok();
}

// Stores the encoded subject, the body and the extra header lines in the request.
// The subject's room follows from its Base64 length, so "?=" always ends it.
bool store_texts(KORASMTP *smtp, const char *encoded, const char *body) noexcept {
	const std::string subject = std::string("=?UTF-8?B?") + encoded + "?=";
	smtp->szSubject = strdup(subject.c_str());
	smtp->szBody = strdup(body);
	smtp->szHeader = strdup(SZ_MAIL_EXTRA_HEADER);
	return smtp->szSubject != nullptr && smtp->szBody != nullptr && smtp->szHeader != nullptr;
}

// Checks the filled request's addresses; false (logged) when there is nobody to
// send to or from.
bool has_addresses(const KORASMTP &smtp) noexcept {
	if (smtp.pTo == nullptr || is_empty(smtp.pTo->szAddr)) {
		KORA_LOG_ERR("There is no to email.");
		return false;
	}
	if (smtp.pFrom == nullptr || is_empty(smtp.pFrom->szAddr)) {
		KORA_LOG_ERR("There is no from email.");
		return false;
	}
	return true;
}

// Composes and sends one mail; every failure is logged where it happens.
void compose_and_send(const char *tag, PKLIBSZHASH *tags, const char *to,
                      const KORAMAILCONF *given) {
	KORASMTP smtp;
	std::memset(&smtp, 0, sizeof smtp);
	SmtpLibrary library(&smtp);  // declared first: released last, after the settings
	OwnSettings own;
	if (given == nullptr) {
		if (!get_settings(&own.conf).ok()) {
			KORA_LOG_ERR("Failed to get mail setting.");
			return;
		}
		given = &own.conf;
	}
	if (is_empty(given->szServer) || is_empty(given->szMail1))
		return;  // mail is not set up: nothing to send, nothing to report
	const std::string lang = mail_language();
	std::string subject(kSubjectSize, '\0');
	std::string body(kBodySize, '\0');
	if (!read_by_tag_and_convert(lang.c_str(), tag, subject.data(), kSubjectSize, body.data(),
	                             kBodySize, tags)
	         .ok()) {
		KORA_LOG_ERR("Failed to get mail content.");
		return;
	}
	std::string from;
	if (!display_name(&from).ok() || !fill_request(&smtp, *given, from.c_str(), to).ok()) {
		KORA_LOG_ERR("Failed to fill SMTP struct.");
		return;
	}
	if (!has_addresses(smtp) || !library.load())
		return;
	const char *encoded = library.encode()(subject.c_str(), static_cast<int>(std::strlen(subject.c_str())));
	if (encoded == nullptr) {
		KORA_LOG_ERR("Failed to do base64 encode on subject.");
		return;
	}
	if (store_texts(&smtp, encoded, body.c_str()))
		library.send()(&smtp, KORAMailSMTPErrorCallBack);
}

// The sender's whole life: it ends here with status 0 whatever happened.
[[noreturn]] void run_sender(const char *tag, PKLIBSZHASH *tags, const char *to,
                             const KORAMAILCONF *conf) noexcept {
	close(kReportFd);
	(void)guarded([&] {
		compose_and_send(tag, tags, to, conf);
		return Status::Ok();
	});
	_exit(0);
}

// The first child: lets go of the parent's locks and descriptors, starts the
// sender, reports its pid (or, when it cannot be started, the errno negated)
// through `report` and ends at once, so that the caller reaps it without waiting
// for the mail server. The sender, an orphan then, is reaped by init.
[[noreturn]] void run_first_child(int report, const char *tag, PKLIBSZHASH *tags, const char *to,
                                  const KORAMAILCONF *conf) noexcept {
	release_parent_state(report);
	pid_t sender = fork();
	if (sender == 0)
		run_sender(tag, tags, to, conf);
	if (sender < 0)
		sender = -errno;
	_exit(write_full(kReportFd, &sender, sizeof sender) == 0 ? 0 : 1);
}

// Waits for the first child, which ends at once; a caller that ignores SIGCHLD (or
// reaped it itself) leaves nothing to wait for, which is no failure.
void reap(pid_t child) noexcept {
	while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
	}
}

// Starts the sender through a first child and reaps that child: the sender's pid, or
// KLIB_ERR_SYSTEM (with errno) when a process or the pipe cannot be made.
Status start_sender(const char *tag, PKLIBSZHASH *tags, const char *to, const KORAMAILCONF *conf,
                    pid_t *sender) noexcept {
	int report[2];
	if (pipe2(report, O_CLOEXEC) != 0)
		return Status::FromErrno(KLIB_ERR_SYSTEM);
	UniqueFd read_end(report[0]);
	const pid_t child = fork();
	if (child == 0)
		run_first_child(report[1], tag, tags, to, conf);
	const int fork_errno = errno;
	close(report[1]);
	if (child < 0)
		return Status::Fail(KLIB_ERR_SYSTEM, fork_errno);
	const ssize_t got = read_full(read_end.get(), sender, sizeof *sender);
	reap(child);
	if (got != static_cast<ssize_t>(sizeof *sender))
		return Status::Fail(KLIB_ERR_SYSTEM, EPIPE);  // the first child ended without a word
	if (*sender <= 0)
		return Status::Fail(KLIB_ERR_SYSTEM, -*sender);  // it could not start the sender
	return Status::Ok();
}

}  // namespace

Status send_message(const char *tag, PKLIBSZHASH *tags, const char *to, const KORAMAILCONF *conf,
                    pid_t *sender) noexcept {
	*sender = -1;
	if (tag == nullptr || tag[0] == '\0')
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	// Addresses the caller gives are checked here; those read from the settings, in
	// the sender.
	const KORAMAILCONF none{};
	if (Status st = check_addresses(conf != nullptr ? *conf : none, to, nullptr); !st.ok())
		return st;
	Status st = start_sender(tag, tags, to, conf, sender);
	if (!st.ok()) {
		*sender = -1;
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "Failed to fork(). errno=[%d/%m]", st.sys_errno());
	}
	return st;
}

}  // namespace kora::mail

extern "C" KORA_EXPORT int KORAMailSendMessage(const char *szTag, PKLIBSZHASH *ppTags,
                                               const char *szTo, const KORAMAILCONF *pConf) {
	pid_t sender = -1;
	if (kora::Status st = kora::mail::send_message(szTag, ppTags, szTo, pConf, &sender); !st.ok())
		return KORA_FAIL(st);
	return sender;
}

extern "C" KORA_EXPORT int KORAMailSendTo(const char *szTag, PKLIBSZHASH *ppTags,
                                          const char *szTo) {
	return KORAMailSendMessage(szTag, ppTags, szTo, nullptr);
}

extern "C" KORA_EXPORT int KORAMailSend(const char *szTag, PKLIBSZHASH *ppTags) {
	return KORAMailSendMessage(szTag, ppTags, nullptr, nullptr);
}
