// encoding_smb_lm_hash.cpp - KORAEncodingSmbLMHash: the LAN Manager hash, DES of a
// fixed constant under the upper-cased password in the clients' code page.
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/status.hpp"
#include "encoding/hash_output.hpp"
#include "encoding/smb_lm_des.hpp"
#include "kora/conf.h"
#include "kora/encoding.h"
#include "kora/unicode.h"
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
// setting; *length receives the converted length.
Status to_code_page(const char *upper, char (&converted)[kTextSize], size_t *length) noexcept {
	KLIBCODEPAGE code_page = 0;
	if (KORAConfCodePageGet(KLIB_CODEPAGE_KIND_WINDOWS, &code_page) != 0)
		return Status::Fail(KLIBErrorGet());  // no usable setting
	const int converted_length = KLIBUnicodeStrUTF8ToCp(code_page, upper, converted, kTextSize);
	if (converted_length < 0)
		return Status::Fail(KLIBErrorGet());
	if (converted_length >= kTextSize)
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	if (converted_length == 0 && upper[0] != '\0')
		return Status::Fail(KLIB_ERR_SYSTEM);  // a text that converts to nothing
	*length = static_cast<size_t>(converted_length);
	return Status::Ok();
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

extern "C" KORA_EXPORT int KORAEncodingSmbLMHash(const char *szPassword, unsigned char *pbHash,
                                                 int cbHash) {
	Status status = kora::encoding::prepare_output(szPassword, pbHash, cbHash);
	if (status.ok())
		status = lm_hash(szPassword, pbHash);
	return status.ok() ? 0 : KORA_FAIL(status);
}
