// key_line_scan.cpp - the key lines of one key in a settings file held in memory,
// found in one pass over the line starts (see file_internal.hpp).
//
// Only lines that can be key lines of the key are parsed: a line whose first byte
// is no blank, quote or "=" holds its key from column 0 on (nothing is trimmed or
// skipped before it), so it is one only when it begins with the key's bytes. Every
// other line start costs a byte test and, mostly, one 8-byte comparison. Lines
// that pass are judged by the key writer's own test (key_line_matches), so the
// rules are the line-by-line writer's exactly.
#include <cstdint>
#include <cstring>

#include "file/file_internal.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kora::file {

namespace {

// First bytes after which a key line's key need not start in column 0: the blanks
// trimming drops (an LF ends the line, so it is no such byte), the opening quote
// and the leading "=" that the key reader skips. All lie below 64: one bit each.
constexpr uint64_t kKeyShifters = uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << '\r' |
                                  uint64_t{1} << '"' | uint64_t{1} << '=';

constexpr bool may_shift_key(unsigned char c) noexcept { return c < 64 && ((kKeyShifters >> c) & 1) != 0; }

// The quick test of a line start: false only for a line that cannot be a key line
// of the key. A line that must begin with the key is compared 8 bytes at a time.
class LineStartProbe {
 public:
	explicit LineStartProbe(const char *key) noexcept : key_(key), size_(std::strlen(key)) {
		// The key's first (up to 8) bytes and a mask of as many bytes, laid out as a
		// load of the line's first 8 bytes lays them out, whatever the byte order.
		const size_t head_size = size_ < sizeof head_ ? size_ : sizeof head_;
		unsigned char mask[sizeof head_mask_] = {};
		std::memset(mask, 0xFF, head_size);
		std::memcpy(&head_mask_, mask, sizeof mask);
		std::memcpy(&head_, key, head_size);
	}

	bool may_start_key_line(const char *line, size_t available) const noexcept {
		if (may_shift_key(static_cast<unsigned char>(line[0])))
			return true;
		if (available < size_)
			return false;
		if (available >= sizeof head_) {
			uint64_t head;
			std::memcpy(&head, line, sizeof head);  // one load
			if ((head & head_mask_) != head_)
				return false;
		}
		return std::memcmp(line, key_, size_) == 0;
	}

 private:
	const char *key_;
	size_t size_;
	uint64_t head_ = 0;
	uint64_t head_mask_ = 0;
};

// Calls `visit` with the offset after each LF of `mask` (bit i: byte `at` + i),
// unless it is the end of the text.
template <typename Visit>
[[gnu::always_inline]] inline void visit_after_lfs(size_t at, uint64_t mask, size_t size, Visit &visit) {
	while (mask != 0) {
		const size_t next = at + static_cast<size_t>(__builtin_ctzll(mask)) + 1;
		if (next < size)
			visit(next);
		mask &= mask - 1;
	}
}

#if defined(__SSE2__)
// The LFs of `text`, 16 bytes at a time: returns where the whole blocks end.
template <typename Visit>
size_t visit_blocks_sse2(const char *text, size_t size, Visit &visit) {
	const __m128i lf = _mm_set1_epi8('\n');
	size_t at = 0;
	for (; at + 16 <= size; at += 16) {
		const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + at));
		visit_after_lfs(at, static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lf))), size, visit);
	}
	return at;
}
#endif

#if defined(__x86_64__)
// The same, 32 bytes at a time, where the processor has AVX2.
template <typename Visit>
[[gnu::target("avx2")]] size_t visit_blocks_avx2(const char *text, size_t size, Visit &visit) {
	const __m256i lf = _mm256_set1_epi8('\n');
	size_t at = 0;
	for (; at + 32 <= size; at += 32) {
		const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(text + at));
		visit_after_lfs(at, static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, lf))), size, visit);
	}
	return at;
}

bool has_avx2() noexcept {
	static const bool avx2 = __builtin_cpu_supports("avx2");
	return avx2;
}
#endif

// Calls `visit` with the offset of every line start of `text` (0, and each byte
// after an LF that is not the end of the text), in order: the LFs are found a
// block of bytes at a time, the rest with memchr.
template <typename Visit>
void for_each_line_start(const char *text, size_t size, Visit &&visit) {
	if (size == 0)
		return;
	visit(size_t{0});
	size_t at = 0;
#if defined(__x86_64__)
	at = has_avx2() ? visit_blocks_avx2(text, size, visit) : visit_blocks_sse2(text, size, visit);
#elif defined(__SSE2__)
	at = visit_blocks_sse2(text, size, visit);
#endif
	while (at < size) {
		const void *lf_at = std::memchr(text + at, '\n', size - at);
		if (lf_at == nullptr)
			break;
		at = static_cast<size_t>(static_cast<const char *>(lf_at) - text) + 1;
		if (at < size)
			visit(at);
	}
}

// Judges the line that begins at `begin` by the key writer's own test.
[[gnu::noinline]] void judge_line(std::string_view text, size_t begin, const char *key, std::string *copy,
                                  std::vector<LineSpan> *found) {
	const size_t lf = text.find('\n', begin);
	const size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
	copy->assign(text.substr(begin, end - begin));
	if (key_line_matches(copy->data(), key) == 1)
		found->push_back({begin, end});
}

}  // namespace

std::vector<LineSpan> find_key_lines(std::string_view text, const char *key) {
	std::vector<LineSpan> found;
	const LineStartProbe probe(key);
	std::string copy;
	const char *data = text.data();
	const size_t size = text.size();
	for_each_line_start(data, size, [&](size_t begin) {
		if (probe.may_start_key_line(data + begin, size - begin))
			judge_line(text, begin, key, &copy, &found);
	});
	return found;
}

}  // namespace kora::file
