// user_lines.cpp - the lines the user writer stores in the cache and the dump copies
// into the text files: passwd, shadow, settings and file-sharing password lines, and
// the LM and NT hash texts of the last.
#include <cstring>
#include <new>

#include "account/account_internal.hpp"
#include "encoding/encoding_internal.hpp"
#include "kora/encoding.h"

namespace kora::account {

namespace {

const char *or_empty(const char *text) noexcept { return text != nullptr ? text : ""; }

// 16 bytes as 32 upper-case hexadecimal digits.
std::string hex_text(const unsigned char *hash) {
	static constexpr char kDigits[] = "0123456789ABCDEF";
	std::string text(2 * KORA_SMB_HASH_SIZE, '0');
	for (int i = 0; i < KORA_SMB_HASH_SIZE; ++i) {
		text[2 * static_cast<size_t>(i)] = kDigits[hash[i] >> 4];
		text[2 * static_cast<size_t>(i) + 1] = kDigits[hash[i] & 0xF];
	}
	return text;
}

}  // namespace

std::string passwd_line(const char *name, int uid, int gid, const char *gecos, const char *dir, const char *shell) {
	std::string ids = formatted("%d:%d", uid, gid);
	return formatted("%s:x:%s:%s:%s:%s", name, ids.c_str(), or_empty(gecos), or_empty(dir), or_empty(shell));
}

std::string shadow_line(const char *name, const char *hash, long day, long min_days, int expire) {
	if (expire >= 0)
		return formatted("%s:%s:%ld:%ld:%d:7::%d:", name, hash, day, min_days, 99999, expire);
	return formatted("%s:%s:%ld:%ld:%d:7:::", name, hash, day, min_days, 99999);
}

std::string settings_line(const char *name, int privilege, const char *mail) {
	return formatted("%s:%d:%s", name, privilege, or_empty(mail));
}

std::string smbpasswd_line(const char *name, int uid, const char *lm, const char *nt, time_t now) {
	return formatted("%s:%d:%s:%s:[U          ]:LCT-%08X:", name, uid, lm, nt, static_cast<unsigned>(now));
}

// The LM hash needs the clients' code page and a password that fits it; without
// them the line says "no LM hash" rather than carrying bytes that mean nothing.
Status smb_hash_texts(const char *password, std::string *lm, std::string *nt) {
	unsigned char hash[64];
	try {
		if (Status st = encoding::smb_md4_hash(password, hash, sizeof hash); !st.ok())
			return st;
		*nt = hex_text(hash);
		if (encoding::smb_lm_hash(password, hash, sizeof hash).ok())
			*lm = hex_text(hash);
		else
			lm->assign(2 * KORA_SMB_HASH_SIZE, 'X');
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

}  // namespace kora::account
