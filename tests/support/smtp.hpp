// smtp.hpp - the fake mail library for tests (support/smtp_fake.cpp): installed at
// /lib/libkorasmtp.so in the sandbox, it records every request in /sim/smtp.log and
// sends nothing.
//
//   InstallSmtpFake();
//   AdoptMailSenders();
//   pid_t pid = KORAMailSend("AutoBlockAdd", &tags);  // then waitpid(pid, ...)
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
// Makes the fake never return from a send, once it has recorded the request: a
// mail server that does not answer.
void SetSmtpHang();
// Makes this process the reaper of the mail senders it starts (they are
// grandchildren: the library reaps the child between), so that a test can wait for
// each with waitpid.
void AdoptMailSenders();
// The requests recorded so far, in order.
std::vector<SmtpRequest> RecordedMails();
// Standard Base64 of `bytes`, and its inverse (for checking encoded subjects).
std::string Base64Text(const std::string &bytes);
std::string Base64Bytes(const std::string &text);

}  // namespace kora::test
