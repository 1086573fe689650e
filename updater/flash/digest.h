// digest.h - the SHA-256 digest (libmd) that the saved copy of the flash
// is proved with: computed over each copy when it is saved, kept in its mark, and
// compared with every copy and every partition read back before either is trusted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kora::updater {

using Digest = std::array<unsigned char, 32>;

// A SHA-256 over bytes handed to it piece by piece.
class Sha256 {
 public:
	Sha256();
	~Sha256();
	Sha256(const Sha256 &) = delete;
	Sha256 &operator=(const Sha256 &) = delete;

	// False once the library refused a step (out of memory): finish() then fails too.
	bool ok() const noexcept { return ok_; }
	void update(const void *data, size_t size) noexcept;
	// The digest of everything handed so far; false when it cannot be had.
	bool finish(Digest *digest) noexcept;

 private:
	struct Context;
	std::unique_ptr<Context> context_;
	bool ok_ = false;
};

// The digest of `text` in one call; false when it cannot be had.
bool digest_text(std::string_view text, Digest *digest);

// The digest as 64 lower-case hexadecimal digits, and back (false unless exactly
// 64 hexadecimal digits).
std::string digest_hex(const Digest &digest);
bool parse_digest_hex(std::string_view text, Digest *digest);

}  // namespace kora::updater
