// digest.cpp - SHA-256 from libmd (the BSD message digest functions): a few
// kilobytes of code with no state of its own and nothing to initialise, so the
// update program loads no cryptographic library for its one digest.
#include "flash/digest.h"

#include <sha2.h>

#include <new>
#include <tuple>

namespace kora::updater {

struct Sha256::Context {
	SHA2_CTX ctx;
};

Sha256::Sha256() : context_(new (std::nothrow) Context) {
	ok_ = context_ != nullptr;
	if (ok_)
		SHA256Init(&context_->ctx);
}

Sha256::~Sha256() = default;

void Sha256::update(const void *data, size_t size) noexcept {
	if (ok_ && size > 0)
		SHA256Update(&context_->ctx, static_cast<const uint8_t *>(data), size);
}

bool Sha256::finish(Digest *digest) noexcept {
	static_assert(SHA256_DIGEST_LENGTH == std::tuple_size_v<Digest>);
	if (!ok_)
		return false;
	SHA256Final(digest->data(), &context_->ctx);
	return true;
}

bool digest_text(std::string_view text, Digest *digest) {
	Sha256 sha;
	sha.update(text.data(), text.size());
	return sha.finish(digest);
}

std::string digest_hex(const Digest &digest) {
	static const char kDigits[] = "0123456789abcdef";
	std::string text;
	for (unsigned char byte : digest) {
		text += kDigits[byte >> 4];
		text += kDigits[byte & 0x0F];
	}
	return text;
}

namespace {

int hex_value(char c) {
	if (c >= '0' && c <= '9')
		return c - '0';
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	if (c >= 'A' && c <= 'F')
		return c - 'A' + 10;
	return -1;
}

}  // namespace

bool parse_digest_hex(std::string_view text, Digest *digest) {
	if (text.size() != 2 * digest->size())
		return false;
	for (size_t i = 0; i < digest->size(); ++i) {
		int high = hex_value(text[2 * i]), low = hex_value(text[2 * i + 1]);
		if (high < 0 || low < 0)
			return false;
		(*digest)[i] = static_cast<unsigned char>(high << 4 | low);
	}
	return true;
}

}  // namespace kora::updater
