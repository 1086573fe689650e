// mail_fill_smtp_struct.cpp - KORAMailFillSMTPStruct: the mail library's request
// filled from the settings: server, flags, sender and recipients; and the check that
// no address or sender name could add a line to what the library sends.
#include <cstdlib>
#include <cstring>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/line_format.hpp"
#include "mail/mail_internal.hpp"

namespace kora::mail {

namespace {

bool is_set(const char *text) noexcept { return text != nullptr && text[0] != '\0'; }

// A heap copy of `text` into *field; a NULL text leaves the field NULL.
Status copy_into(char **field, const char *text) noexcept {
	if (text == nullptr)
		return Status::Ok();
	*field = strdup(text);
	return *field != nullptr ? Status::Ok() : Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
}

// A zeroed address node holding a copy of `address` (none when NULL).
Status new_node(const char *address, PKORASMTPADDR *node) noexcept {
	*node = static_cast<PKORASMTPADDR>(std::calloc(1, sizeof(KORASMTPADDR)));
	if (*node == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	return copy_into(&(*node)->szAddr, address);
}

// The sender: the display name, and the first notification address, else the
// recipient.
Status fill_sender(KORASMTP *smtp, const KORAMAILCONF &conf, const char *from,
                   const char *to) noexcept {
	const char *address = is_set(conf.szMail1) ? conf.szMail1 : is_set(to) ? to : nullptr;
	Status st = new_node(address, &smtp->pFrom);
	if (smtp->pFrom == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to malloc pFrom.");
		return st;
	}
	if (st.ok())
		st = copy_into(&smtp->pFrom->szName, from);
	return st;
}

// The recipients: `to` alone; else the second notification address in front of the
// first; else one node without an address.
Status fill_recipients(KORASMTP *smtp, const KORAMAILCONF &conf, const char *to) noexcept {
	const char *first = is_set(to) ? to : is_set(conf.szMail1) ? conf.szMail1 : nullptr;
	Status st = new_node(first, &smtp->pTo);
	if (smtp->pTo == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to malloc pTo.");
		return st;
	}
	if (!st.ok() || is_set(to) || !is_set(conf.szMail1) || !is_set(conf.szMail2))
		return st;
	PKORASMTPADDR second = nullptr;
	st = new_node(conf.szMail2, &second);
	if (second == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Failed to calloc().");
		return st;
	}
	second->pNext = smtp->pTo;
	smtp->pTo = second;
	return st;
}

}  // namespace

Status check_addresses(const KORAMAILCONF &conf, const char *to, const char *from) noexcept {
	const char *const named[][2] = {
	    {"recipient", to}, {"eventmail1", conf.szMail1}, {"eventmail2", conf.szMail2}, {"sender name", from}};
	for (const auto &[what, text] : named) {
		if (has_line_break(text)) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
			              "Bad parameter: the %s holds a line break.", what);
			return Status::Fail(KLIB_ERR_BAD_PARAMETER);
		}
	}
	return Status::Ok();
}

Status fill_request(KORASMTP *smtp, const KORAMAILCONF &conf, const char *from,
                    const char *to) noexcept {
	if (Status checked = check_addresses(conf, to, from); !checked.ok())
		return checked;  // nothing filled
	Status st = copy_into(&smtp->szServer, conf.szServer);
	smtp->iPort = conf.iPort;
	smtp->fAuth = conf.fAuth;
	if (st.ok() && conf.fAuth != 0)
		st = copy_into(&smtp->szUser, conf.szUser);
	if (st.ok() && conf.fAuth != 0)
		st = copy_into(&smtp->szPass, conf.szPass);
	smtp->fSSL = conf.fSSL;
	if (st.ok())
		st = fill_sender(smtp, conf, from, to);
	if (st.ok())
		st = fill_recipients(smtp, conf, to);
	return st;
}

}  // namespace kora::mail

extern "C" KORA_EXPORT int KORAMailFillSMTPStruct(PKORASMTP pSmtp, const KORAMAILCONF *pConf,
                                                  const char *szFrom, const char *szTo) {
	using kora::Status;
	if (pSmtp == nullptr || pConf == nullptr || szFrom == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE), "Bad parameter.");
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	if (pConf->szServer == nullptr || pConf->szServer[0] == '\0') {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "SMTP server can't be empty.");
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	Status st = kora::mail::fill_request(pSmtp, *pConf, szFrom, szTo);
	return st.ok() ? 0 : KORA_FAIL(st);
}
