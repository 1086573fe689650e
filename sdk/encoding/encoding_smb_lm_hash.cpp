// encoding_smb_lm_hash.cpp - KORAEncodingSmbLMHash: the LAN Manager hash, DES of a
// fixed constant under the upper-cased password in the clients' code page.
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "conf/conf_internal.hpp"
#include "core/status.hpp"
#include "encoding/encoding_internal.hpp"
#include "encoding/hash_output.hpp"
#include "encoding/smb_lm_des.hpp"
#include "kora/encoding.h"
#include "unicode/unicode_internal.hpp"

namespace {

using kora::Status;

// The published LAN Manager constant each half of the hash encrypts.
constexpr uint8_t kMagic[8] = {'K', 'G', 'S', '!', '@', '#', '$', '%'};
// The password's working buffers (upper-cased, then converted).
constexpr int kTextSize = 128;
// Bytes of the converted password that count: two DES keys of seven bytes.
constexpr size_t kKeyMaterial = 14;

// Upper-cases the password (root locale). A result that does not fit the buffer
// comes back empty from the upper-caser and fails here.
Status upper_case(const char *password, char (&upper)[kTextSize]) noexcept {
	if (password == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	int length = -1;
	Status st = kora::guarded([&] {
		std::string text;
		Status step = kora::unicode::upper_utf8(password, text);
		if (step.ok())
			step = kora::unicode::store_result(text.data(), text.size(), upper, kTextSize, &length);
		return step;
	});
	if (!st.ok())
		return st;
	if (length >= kTextSize)
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	return Status::Ok();
}

// Converts the upper-cased text into the Windows code page of the "codepage"
// setting; *length receives the converted length. A character the code page lacks
// fails (KLIB_ERR_MALFORMED): as the substitution character every such character
// would hash alike, and any other would then pass for it.
Status to_code_page(const char *upper, char (&converted)[kTextSize], size_t *length) noexcept {
	KLIBCODEPAGE code_page = -1;
	if (Status st = kora::conf::code_page_get(KLIB_CODEPAGE_KIND_WINDOWS, &code_page); !st.ok())
		return st;  // no usable setting
	if (code_page < 0)
		return Status::Fail(KLIB_ERR_NOT_FOUND);  // a code no code page is known for
	return kora::guarded([&]() -> Status {
		std::string text;
		if (Status st = kora::unicode::utf8_to_code_page_exactly(code_page, upper, text); !st.ok())
			return st;
		if (text.size() >= kTextSize)
			return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
		if (text.empty() && upper[0] != '\0')
			return Status::Fail(KLIB_ERR_SYSTEM);  // a text that converts to nothing
		memcpy(converted, text.data(), text.size());
		explicit_bzero(text.data(), text.size());
		*length = text.size();
		return Status::Ok();
	});
}

Status lm_hash(const char *password, unsigned char *hash) noexcept {
	char upper[kTextSize], converted[kTextSize];
	size_t length = 0;
	Status status = upper_case(password, upper);
	if (status.ok())
		status = to_code_page(upper, converted, &length);
	if (status.ok()) {
		uint8_t material[kKeyMaterial] = {};
		memcpy(material, converted, std::min(length, kKeyMaterial));
		kora::encoding::SmbLMIDESHash(hash, kMagic, material, kora::encoding::kDesEncrypt);
		kora::encoding::SmbLMIDESHash(hash + 8, kMagic, material + 7, kora::encoding::kDesEncrypt);
		explicit_bzero(material, sizeof material);
	}
	explicit_bzero(upper, sizeof upper);
	explicit_bzero(converted, sizeof converted);
	return status;
}

}  // namespace

Status kora::encoding::smb_lm_hash(const char *password, unsigned char *hash, int size) noexcept {
	Status status = prepare_output(password, hash, size);
	return status.ok() ? lm_hash(password, hash) : status;
}

extern "C" KORA_EXPORT int KORAEncodingSmbLMHash(const char *szPassword, unsigned char *pbHash,
                                                 int cbHash) {
	Status status = kora::encoding::smb_lm_hash(szPassword, pbHash, cbHash);
	return status.ok() ? 0 : KORA_FAIL(status);
}
