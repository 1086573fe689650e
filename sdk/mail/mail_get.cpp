// mail_get.cpp - KORAMailGet and KORAMailConfFree: the mail settings of the main
// settings file in a record of heap strings.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "kora/file.h"
#include "mail/mail_internal.hpp"

namespace kora::mail {

namespace {

// Each value is read into a buffer of this size: a longer one is a read error.
constexpr int kValueSize = 256;

using Conf = KORAMAILCONF;

// How a key's value goes into the record.
enum class Kind { kText, kPort, kYesNo };

struct KeyRow {
	const char *key;
	Kind kind;
	char *Conf::*text;  // kText
	int Conf::*number;  // kPort, kYesNo
	const char *message;  // logged when the key cannot be read; NULL: a message of our own
};

const KeyRow kKeys[] = {
    {"eventsmtp", Kind::kText, &Conf::szServer, nullptr, "Failed to get SMTP server setting."},
    {"eventport", Kind::kPort, nullptr, &Conf::iPort, "Failed to get SMTP port setting."},
    {"eventauth", Kind::kYesNo, nullptr, &Conf::fAuth, "Failed to get SMTP auth setting."},
    {"eventuser", Kind::kText, &Conf::szUser, nullptr, "Failed to get SMTP auth user."},
    {"eventpass", Kind::kText, &Conf::szPass, nullptr, "Failed to get SMTP auth pass."},
    {"eventusessl", Kind::kYesNo, nullptr, &Conf::fSSL, nullptr},
    {"eventmail1", Kind::kText, &Conf::szMail1, nullptr, nullptr},
    {"eventmail2", Kind::kText, &Conf::szMail2, nullptr, nullptr},
};

// Stores one value ("" for an absent key) in its field.
Status store(const KeyRow &row, const char *value, Conf *conf) noexcept {
	switch (row.kind) {
	case Kind::kText:
		conf->*row.text = strdup(value);
		return conf->*row.text != nullptr ? Status::Ok() : Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	case Kind::kPort: {
		const int port = std::atoi(value);
		conf->*row.number = port != 0 ? port : 25;
		return Status::Ok();
	}
	case Kind::kYesNo:
		conf->*row.number = strcasecmp(value, "yes") == 0 ? 1 : 0;
		return Status::Ok();
	}
	return Status::Ok();
}

Status read_key(const KeyRow &row, Conf *conf) noexcept {
	char value[kValueSize] = {};
	int got = 0;
	bool holds_nul = false;
	Status st = file::get_key_value(SZF_KORA_INFO, row.key, value, sizeof value, 0, &got, &holds_nul);
	if (!st.ok()) {
		if (row.message != nullptr)
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE), "%s",
			              row.message);
		else
			KORA_LOG_FAILURE(st, "read the mail setting", row.key);
		return st;
	}
	if (got == 0)
		value[0] = '\0';
	if (row.kind == Kind::kText && holds_nul) {
		// A NUL inside the value: the record could hold only the text before it, and
		// an address cut there is another address than the one stored.
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE),
		              "Bad parameter: %s holds a NUL byte.", row.key);
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	return store(row, value, conf);
}

}  // namespace

Status get_settings(KORAMAILCONF *conf) noexcept {
	std::memset(conf, 0, sizeof *conf);
	for (const KeyRow &row : kKeys) {
		if (Status st = read_key(row, conf); !st.ok()) {
			KORAMailConfFree(conf);
			return st;
		}
	}
	return Status::Ok();
}

}  // namespace kora::mail

extern "C" KORA_EXPORT int KORAMailGet(PKORAMAILCONF pConf) {
	if (pConf == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(KORA_SOURCE_FILE), "Bad parameter.");
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	kora::Status st = kora::mail::get_settings(pConf);
	return st.ok() ? 0 : KORA_FAIL(st);
}

extern "C" KORA_EXPORT void KORAMailConfFree(PKORAMAILCONF pConf) {
	if (pConf == nullptr)
		return;
	for (char **text : {&pConf->szServer, &pConf->szUser, &pConf->szPass, &pConf->szMail1,
	                    &pConf->szMail2}) {
		std::free(*text);
		*text = nullptr;
	}
}
