// share_record.cpp - the share record's block and its packed form: the layout both
// share, the checks a record passes before it is made or stored, and the checks a
// packed share passes before anything in it is read.
//
// The block: the header (sizeof(KORASHARE)), then the six strings with their NULs
// packed downward from its end in the order name, comment, path, invalid users, write
// list, read list; an absent or empty string points at the last byte (the name's
// NUL). The packed form: a 32-bit 0, then the block with each string pointer slot
// holding the string's offset from the block's start and the cbAlloc slot holding
// the packed length.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bdb/bdb_internal.hpp"
#include "share/share_internal.hpp"

namespace kora::share {

namespace {

constexpr size_t kHeader = sizeof(KORASHARE);
constexpr size_t kZeroWord = 4;
constexpr size_t kStringCount = 6;
// The string slots in packing order.
constexpr size_t kStringSlots[kStringCount] = {
    offsetof(KORASHARE, szName),         offsetof(KORASHARE, szComment),
    offsetof(KORASHARE, szPath),         offsetof(KORASHARE, szInvalidUsers),
    offsetof(KORASHARE, szWriteList),    offsetof(KORASHARE, szReadList),
};
constexpr size_t kNumberSlots[] = {offsetof(KORASHARE, fType), offsetof(KORASHARE, fBrowseable),
                                   offsetof(KORASHARE, fFTPDisable)};

using Strings = std::array<const char *, kStringCount>;

Strings strings_of(const ShareFields &fields) noexcept {
	return {fields.name, fields.comment, fields.path, fields.invalid_users, fields.write_list, fields.read_list};
}

bool present(const char *text) noexcept { return text != nullptr && text[0] != '\0'; }

// The block size of the fields; 0 when it would not fit the record's int fields.
size_t block_size(const Strings &strings) noexcept {
	size_t size = kHeader;
	for (const char *text : strings)
		if (present(text))
			size += std::strlen(text) + 1;
	return size + kZeroWord > static_cast<size_t>(INT_MAX) ? 0 : size;
}

template <typename T>
void put_at(char *block, size_t offset, T value) noexcept {
	std::memcpy(block + offset, &value, sizeof value);
}

template <typename T>
T get_at(const char *block, size_t offset) noexcept {
	T value;
	std::memcpy(&value, block + offset, sizeof value);
	return value;
}

// How the string slots of a laid-out block are filled.
enum class Slots { kPointers, kOffsets };

// Lays the fields out into a zeroed block of `size` bytes.
void fill_block(char *block, size_t size, const ShareFields &fields, Slots slots) noexcept {
	const Strings strings = strings_of(fields);
	size_t top = size;
	for (size_t i = 0; i < kStringCount; ++i) {
		size_t at = size - 1;  // the shared empty string: the name's NUL
		if (present(strings[i])) {
			size_t length = std::strlen(strings[i]) + 1;
			top -= length;
			std::memcpy(block + top, strings[i], length);
			at = top;
		}
		if (slots == Slots::kPointers)
			put_at<char *>(block, kStringSlots[i], block + at);
		else
			put_at<uintptr_t>(block, kStringSlots[i], at);
	}
	const int numbers[] = {fields.type, fields.browseable, fields.ftp_disable};
	for (size_t i = 0; i < std::size(kNumberSlots); ++i)
		put_at<int>(block, kNumberSlots[i], numbers[i]);
	put_at<int>(block, offsetof(KORASHARE, cbAlloc), static_cast<int>(size));
	put_at<int>(block, offsetof(KORASHARE, cbRecord), static_cast<int>(size));
}

bool has_line_break(const Strings &strings) noexcept {
	for (const char *text : strings)
		if (account::has_line_break(text))
			return true;
	return false;
}

// Whether the string at `offset` of a record of `size` bytes starts inside its
// string area and ends there.
bool string_inside(const char *record, size_t size, uintptr_t offset) noexcept {
	return offset >= kHeader && offset < size && std::memchr(record + offset, '\0', size - offset) != nullptr;
}

}  // namespace

ShareFields fields_of(const KORASHARE &share) noexcept {
	return {share.szName,     share.szComment, share.szPath,      share.szInvalidUsers, share.szWriteList,
	        share.szReadList, share.fType,     share.fBrowseable, share.fFTPDisable};
}

Status check_fields(const ShareFields &fields) noexcept {
	if (fields.name == nullptr || fields.path == nullptr || fields.type < 0 || fields.browseable < 0 ||
	    fields.ftp_disable < 0)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	// A line break would add a line to smb.conf; a trailing backslash would join the
	// path's line to the next one.
	size_t path_length = std::strlen(fields.path);
	if (has_line_break(strings_of(fields)) || (path_length > 0 && fields.path[path_length - 1] == '\\'))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (!account::name_rule_ok(fields.name, 32))
		return Status::Fail(KORA_SHARE_ERR_BAD_NAME);
	if (fields.path[0] != '/')
		return Status::Fail(KORA_SHARE_ERR_BAD_PATH);
	return Status::Ok();
}

Status layout_share(const ShareFields &fields, KORASHARE **out) noexcept {
	if (!present(fields.name))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	size_t size = block_size(strings_of(fields));
	char *block = size == 0 ? nullptr : static_cast<char *>(std::calloc(1, size));
	if (block == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	fill_block(block, size, fields, Slots::kPointers);
	*out = reinterpret_cast<KORASHARE *>(block);
	return Status::Ok();
}

Status pack_fields(const ShareFields &fields, std::string *packed) {
	if (!present(fields.name))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	size_t size = block_size(strings_of(fields));
	if (size == 0)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	packed->assign(kZeroWord + size, '\0');
	char *record = packed->data() + kZeroWord;
	fill_block(record, size, fields, Slots::kOffsets);
	put_at<int>(record, offsetof(KORASHARE, cbAlloc), static_cast<int>(size + kZeroWord));
	return Status::Ok();
}

Status check_packed(std::string_view packed) noexcept {
	if (packed.size() < kZeroWord + kHeader || packed.size() > static_cast<size_t>(INT_MAX) ||
	    get_at<uint32_t>(packed.data(), 0) != 0)
		return Status::Fail(KLIB_ERR_MALFORMED);
	const char *record = packed.data() + kZeroWord;
	const size_t size = packed.size() - kZeroWord;
	const int length = get_at<int>(record, offsetof(KORASHARE, cbAlloc));
	const int made = get_at<int>(record, offsetof(KORASHARE, cbRecord));
	if (static_cast<size_t>(length) != packed.size() || made < static_cast<int>(kHeader) ||
	    static_cast<size_t>(made) > size)
		return Status::Fail(KLIB_ERR_MALFORMED);
	for (size_t slot : kStringSlots)
		if (!string_inside(record, size, get_at<uintptr_t>(record, slot)))
			return Status::Fail(KLIB_ERR_MALFORMED);
	for (size_t slot : kNumberSlots)
		if (get_at<int>(record, slot) < 0)
			return Status::Fail(KLIB_ERR_MALFORMED);
	if (packed_name(packed).empty())
		return Status::Fail(KLIB_ERR_MALFORMED);
	return Status::Ok();
}

std::string_view packed_name(std::string_view packed) noexcept {
	const char *record = packed.data() + kZeroWord;
	return std::string_view(record + get_at<uintptr_t>(record, offsetof(KORASHARE, szName)));
}

size_t packed_length(const void *packed) noexcept {
	const char *record = static_cast<const char *>(packed) + kZeroWord;
	int length = get_at<int>(record, offsetof(KORASHARE, cbAlloc));
	return length < static_cast<int>(kZeroWord + kHeader) ? 0 : static_cast<size_t>(length);
}

Status unpack_share(std::string_view packed, KORASHARE **share) noexcept {
	if (Status st = check_packed(packed); !st.ok())
		return st;
	const int need = static_cast<int>(packed.size() - kZeroWord);
	int capacity = *share != nullptr ? (*share)->cbAlloc : 0;
	if (Status st = bdb::grow_pair(reinterpret_cast<void **>(share), &capacity, need); !st.ok())
		return st;
	char *block = reinterpret_cast<char *>(*share);
	std::memcpy(block, packed.data() + kZeroWord, static_cast<size_t>(need));
	for (size_t slot : kStringSlots)
		put_at<char *>(block, slot, block + get_at<uintptr_t>(block, slot));
	(*share)->cbAlloc = capacity;
	return Status::Ok();
}

// ---- Keys ---------------------------------------------------------------------------

Status share_key(const char *name, std::string *key) { return account::upper_key(name, key); }

std::string text_key(std::string_view key) {
	std::string out(kTextKeyPrefix);
	out.append(key).push_back('\0');
	return out;
}

std::string special_key(std::string_view name) {
	std::string out = "#";
	for (char c : name)
		out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
	out.push_back('\0');
	return out;
}

std::string pack_section_text(std::string_view packed, std::string_view text) {
	uint32_t length = static_cast<uint32_t>(packed.size());
	std::string value(reinterpret_cast<const char *>(&length), sizeof length);
	value.append(packed).append(text);
	return value;
}

bool unpack_section_text(std::string_view value, SectionText *entry) noexcept {
	if (value.size() < sizeof(uint32_t))
		return false;
	uint32_t length = get_at<uint32_t>(value.data(), 0);
	if (length > value.size() - sizeof length)
		return false;
	entry->packed = value.substr(sizeof length, length);
	entry->text = value.substr(sizeof length + length);
	return true;
}

}  // namespace kora::share
