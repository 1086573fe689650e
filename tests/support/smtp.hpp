// smtp.hpp - the fake mail library for tests (support/smtp_fake.cpp): installed at
// /lib/libkorasmtp.so in the sandbox, it records every request in /sim/smtp.log and
// sends nothing.
//
//   InstallSmtpFake();
//   pid_t pid = KORAMailSend("AutoBlockAdd", &tags);  // then wait for pid
//   std::vector<SmtpRequest> mails = RecordedMails();
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kora::test {

struct SmtpAddress {
	std::optional<std::string> name;  // nullopt: the field was NULL
	std::optional<std::string> addr;
};

struct SmtpRequest {
	std::optional<std::string> server, user, pass, subject, body, header;
	long port = 0, auth = 0, ssl = 0, reserved0 = 0, reserved1 = 0;
	std::vector<SmtpAddress> to;    // in list order
	std::vector<SmtpAddress> from;  // the sender node (one)
};

// Copies this build's fake to /lib/libkorasmtp.so.
void InstallSmtpFake();
// Makes the fake call the error callback with `text` for every request.
void SetSmtpFailure(const std::string &text);
// The requests recorded so far, in order.
std::vector<SmtpRequest> RecordedMails();
// Standard Base64 of `bytes`, and its inverse (for checking encoded subjects).
std::string Base64Text(const std::string &bytes);
std::string Base64Bytes(const std::string &text);

}  // namespace kora::test
