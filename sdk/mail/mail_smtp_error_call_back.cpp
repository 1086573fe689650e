// mail_smtp_error_call_back.cpp - KORAMailSMTPErrorCallBack: a failed mail recorded
// for the administrator (event log) and in syslog.
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "koralog1/koralog1_internal.hpp"
#include "mail/mail_internal.hpp"

namespace kora::mail {

void report_send_failure(const char *text) noexcept {
	const char *const texts[4] = {text, "", "", ""};
	// The record is what the administrator sees; its own failure is logged by the
	// event log and changes nothing for the mail, which has failed already.
	(void)guarded([&] { return eventlog::set_record(1, 3, KORA_EVENT_MAIL_FAILED, texts); });
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
	              "Failed to send email. (%s)", text != nullptr ? text : "");
}

}  // namespace kora::mail

extern "C" KORA_EXPORT void KORAMailSMTPErrorCallBack(const char *szError) {
	kora::mail::report_send_failure(szError);
}
