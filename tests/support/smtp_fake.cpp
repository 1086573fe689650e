// smtp_fake.cpp - the tests' stand-in for the platform's mail library, built as a
// shared object and installed at /lib/libkorasmtp.so in the sandbox. It sends
// nothing: every field of each request is appended to /sim/smtp.log (read back
// with RecordedMails, support/smtp.hpp), and when /sim/smtp-fail exists the error
// callback is called with its text. When /sim/smtp-hang exists, it then waits for
// ever, as a mail server that never answers makes a real one wait.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kora/mail.h"

namespace {

constexpr char kLog[] = "/sim/smtp.log";
constexpr char kFailure[] = "/sim/smtp-fail";
constexpr char kHang[] = "/sim/smtp-hang";

// "key=text" with backslash escapes for backslash, LF, CR and TAB; "key" alone for
// NULL.
void field(std::string *out, const char *key, const char *text) {
	*out += key;
	if (text != nullptr) {
		*out += '=';
		for (const char *p = text; *p != '\0'; ++p) {
			switch (*p) {
			case '\\': *out += "\\\\"; break;
			case '\n': *out += "\\n"; break;
			case '\r': *out += "\\r"; break;
			case '\t': *out += "\\t"; break;
			default: *out += *p;
			}
		}
	}
	*out += '\n';
}

void number(std::string *out, const char *key, long value) {
	*out += std::string(key) + "=" + std::to_string(value) + "\n";
}

void nodes(std::string *out, const char *key, const KORASMTPADDR *node) {
	for (; node != nullptr; node = node->pNext) {
		*out += std::string(key) + "\n";
		field(out, "name", node->szName);
		field(out, "addr", node->szAddr);
	}
}

std::string read_text(const char *path, bool *present) {
	*present = false;
	int fd = open(path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		return "";
	*present = true;
	std::string text;
	char buf[512];
	ssize_t n;
	while ((n = read(fd, buf, sizeof buf)) > 0)
		text.append(buf, static_cast<size_t>(n));
	close(fd);
	return text;
}

}  // namespace

extern "C" int KORASMTPSendEmail(PKORASMTP pSmtp, PFNKORASMTPERRORCALLBACK pfnError) {
	std::string out = "request\n";
	field(&out, "server", pSmtp->szServer);
	number(&out, "port", pSmtp->iPort);
	number(&out, "auth", pSmtp->fAuth);
	field(&out, "user", pSmtp->szUser);
	field(&out, "pass", pSmtp->szPass);
	number(&out, "ssl", pSmtp->fSSL);
	nodes(&out, "to", pSmtp->pTo);
	nodes(&out, "from", pSmtp->pFrom);
	number(&out, "reserved0", pSmtp->rgReserved[0]);
	number(&out, "reserved1", pSmtp->rgReserved[1]);
	field(&out, "subject", pSmtp->szSubject);
	field(&out, "body", pSmtp->szBody);
	field(&out, "header", pSmtp->szHeader);
	out += "end\n";
	int fd = open(kLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd >= 0) {
		if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size()))
			out.clear();
		close(fd);
	}
	if (access(kHang, F_OK) == 0)
		for (;;)
			pause();
	bool fail = false;
	std::string text = read_text(kFailure, &fail);
	if (fail && pfnError != nullptr)
		pfnError(text.c_str());
	return fail ? -1 : 0;
}

extern "C" void KORASMTPFreeKORASMTP(PKORASMTP pSmtp) {
	for (PKORASMTPADDR list : {pSmtp->pTo, pSmtp->pFrom}) {
		while (list != nullptr) {
			PKORASMTPADDR next = list->pNext;
			std::free(list->szName);
			std::free(list->szAddr);
			std::free(list);
			list = next;
		}
	}
	for (char *text : {pSmtp->szServer, pSmtp->szUser, pSmtp->szPass, pSmtp->szSubject,
	                   pSmtp->szBody, pSmtp->szHeader})
		std::free(text);
	std::memset(pSmtp, 0, sizeof *pSmtp);
}

extern "C" char *SzBase64Encode(const char *pbData, int cbData) {
	static const char kAlphabet[] =
	    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
	std::string out;
	const auto *in = reinterpret_cast<const unsigned char *>(pbData);
	for (int i = 0; i < cbData; i += 3) {
		const int left = cbData - i;
		const unsigned v = (in[i] << 16) | (left > 1 ? in[i + 1] << 8 : 0) | (left > 2 ? in[i + 2] : 0);
		out += kAlphabet[(v >> 18) & 63];
		out += kAlphabet[(v >> 12) & 63];
		out += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
		out += left > 2 ? kAlphabet[v & 63] : '=';
	}
	return strdup(out.c_str());
}
