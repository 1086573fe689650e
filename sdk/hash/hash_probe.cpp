// hash_probe.cpp - where a key lives in a string hash: its start slot and the linear
// probe over live, deleted and never-used slots.
#include <cstring>

#include "hash/hash_internal.hpp"

namespace kora::hash {

namespace {

bool holds_key(const KLIBSZHASHSLOT &slot, const char *key) noexcept {
	return slot.szKey != nullptr && std::strcmp(slot.szKey, key) == 0;
}

}  // namespace

int start_slot(const char *key, int slots) noexcept {
	return key == nullptr ? -1 : start_slot(std::string_view(key), slots);
}

int start_slot(std::string_view key, int slots) noexcept {
	if (slots <= 0)
		return -1;
	std::uint32_t sum = 0;  // wraps modulo 2^32
	const auto *bytes = reinterpret_cast<const unsigned char *>(key.data());
	const size_t length = key.size();
	for (size_t i = 0; i < length; i += 4) {
		std::uint32_t word = 0;  // the last word is padded with zero bytes
		for (size_t b = 0; b < 4 && i + b < length; ++b)
			word |= static_cast<std::uint32_t>(bytes[i + b]) << (8 * b);
		sum += word;
	}
	return static_cast<int>(sum % static_cast<std::uint32_t>(slots));
}

int find_key(const KLIBSZHASH *hash, const char *key) noexcept {
	int start = start_slot(key, hash->nSlot);
	if (start < 0)
		return -1;
	for (int i = start;;) {
		const KLIBSZHASHSLOT &slot = hash->rgSlot[i];
		if (holds_key(slot, key))
			return i;
		if (is_never_used(slot))
			return -1;
		i = (i + 1) % hash->nSlot;
		if (i == start)
			return -1;
	}
}

int find_slot(const KLIBSZHASH *hash, const char *key) noexcept {
	int start = start_slot(key, hash->nSlot);
	if (start < 0)
		return -1;
	const KLIBSZHASHSLOT &first = hash->rgSlot[start];
	if (holds_key(first, key) || is_never_used(first))
		return start;
	int remembered = -1;  // the start slot itself is never remembered
	for (int i = (start + 1) % hash->nSlot; i != start; i = (i + 1) % hash->nSlot) {
		const KLIBSZHASHSLOT &slot = hash->rgSlot[i];
		if (holds_key(slot, key))
			return i;
		if (slot.szKey == nullptr && remembered < 0)
			remembered = i;
		if (is_never_used(slot))
			break;
	}
	return remembered;
}

}  // namespace kora::hash
