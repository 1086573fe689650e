// digest.cpp - SHA-256 through libcrypto's EVP interface (the one OpenSSL 3 keeps).
#include "flash/digest.h"

#include <openssl/evp.h>

namespace kora::updater {

struct Sha256::Context {
	EVP_MD_CTX *ctx = nullptr;
	~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
	context_->ctx = EVP_MD_CTX_new();
	ok_ = context_->ctx != nullptr && EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256() = default;

void Sha256::update(const void *data, size_t size) noexcept {
	if (ok_ && size > 0)
		ok_ = EVP_DigestUpdate(context_->ctx, data, size) == 1;
}

bool Sha256::finish(Digest *digest) noexcept {
	unsigned int length = 0;
	if (ok_)
		ok_ = EVP_DigestFinal_ex(context_->ctx, digest->data(), &length) == 1 && length == digest->size();
	return ok_;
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
