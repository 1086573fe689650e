// smtp.cpp - installing the fake mail library and reading its record.
#include "support/smtp.hpp"

#include <sys/prctl.h>
#include <sys/stat.h>

#include <sstream>
#include <stdexcept>

#include "support/appliance.hpp"

namespace kora::test {

namespace {

std::string unescape(const std::string &text) {
	std::string out;
	for (size_t i = 0; i < text.size(); ++i) {
		if (text[i] != '\\' || i + 1 == text.size()) {
			out += text[i];
			continue;
		}
		const char c = text[++i];
		out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
	}
	return out;
}

// "key=text" gives the text; "key" alone nullopt.
std::optional<std::string> text_of(const std::string &line, const std::string &key) {
	if (line == key)
		return std::nullopt;
	if (line.rfind(key + "=", 0) != 0)
		throw std::runtime_error("smtp record: expected " + key + ", got " + line);
	return unescape(line.substr(key.size() + 1));
}

long number_of(const std::string &line, const std::string &key) {
	return std::stol(text_of(line, key).value_or("0"));
}

}  // namespace

void InstallSmtpFake() {
	::mkdir("/sim", 0755);  // where the fake records (it may be there already)
	WriteFile("/lib/libkorasmtp.so", ReadFile(KORA_SMTP_FAKE_PATH), 0755);
}

void SetSmtpFailure(const std::string &text) { WriteFile("/sim/smtp-fail", text); }

void SetSmtpHang() { WriteFile("/sim/smtp-hang", ""); }

void AdoptMailSenders() {
	if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
		throw std::runtime_error("cannot become the reaper of the mail senders");
}

std::vector<SmtpRequest> RecordedMails() {
	std::istringstream in(ReadFile("/sim/smtp.log"));
	std::vector<SmtpRequest> mails;
	std::string line;
	auto next = [&] {
		if (!std::getline(in, line))
			throw std::runtime_error("smtp record cut short");
		return line;
	};
	while (std::getline(in, line)) {
		if (line != "request")
			throw std::runtime_error("smtp record: expected request, got " + line);
		SmtpRequest r;
		r.server = text_of(next(), "server");
		r.port = number_of(next(), "port");
		r.auth = number_of(next(), "auth");
		r.user = text_of(next(), "user");
		r.pass = text_of(next(), "pass");
		r.ssl = number_of(next(), "ssl");
		next();
		for (std::vector<SmtpAddress> *list : {&r.to, &r.from}) {
			const std::string key = list == &r.to ? "to" : "from";
			while (line == key) {
				SmtpAddress a;
				a.name = text_of(next(), "name");
				a.addr = text_of(next(), "addr");
				list->push_back(a);
				next();
			}
		}
		r.reserved0 = number_of(line, "reserved0");
		r.reserved1 = number_of(next(), "reserved1");
		r.subject = text_of(next(), "subject");
		r.body = text_of(next(), "body");
		r.header = text_of(next(), "header");
		if (next() != "end")
			throw std::runtime_error("smtp record: expected end, got " + line);
		mails.push_back(r);
	}
	return mails;
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

std::string Base64Text(const std::string &bytes) {
	std::string out;
	for (size_t i = 0; i < bytes.size(); i += 3) {
		const size_t left = bytes.size() - i;
		unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
		if (left > 1)
			v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
		if (left > 2)
			v |= static_cast<unsigned char>(bytes[i + 2]);
		out += kAlphabet[(v >> 18) & 63];
		out += kAlphabet[(v >> 12) & 63];
		out += left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
		out += left > 2 ? kAlphabet[v & 63] : '=';
	}
	return out;
}

std::string Base64Bytes(const std::string &text) {
	std::string out;
	unsigned v = 0;
	int bits = 0;
	for (char c : text) {
		const char *at = std::char_traits<char>::find(kAlphabet, 64, c);
		if (at == nullptr)
			break;  // "=" or the end of the text
		v = (v << 6) | static_cast<unsigned>(at - kAlphabet);
		bits += 6;
		if (bits >= 8) {
			bits -= 8;
			out += static_cast<char>((v >> bits) & 0xFF);
		}
	}
	return out;
}

}  // namespace kora::test
