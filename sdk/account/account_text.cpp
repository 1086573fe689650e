// account_text.cpp - names, keys and lines as the account caches use them: the
// account kind, the name rule, the upper-cased key, splitting and formatting lines,
// and reading a text file line by line.
#include <cerrno>
#include <cstring>
#include <new>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/fd.hpp"
#include "unicode/unicode_internal.hpp"
#include "kora/unicode.h"

namespace kora::account {

int account_kind(const char *name) noexcept {
	if (name == nullptr)
		return 0;
	return std::strchr(name, '\\') != nullptr ? ACCOUNT_TYPE_DOMAIN : ACCOUNT_TYPE_LOCAL;
}

bool name_rule_ok(const char *name, int max_code_points) noexcept {
	if (name == nullptr || name[0] == '\0' || name[0] == '-' || name[0] == ' ')
		return false;
	size_t length = std::strlen(name);
	if (name[length - 1] == ' ')
		return false;
	bool ascii = true;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p) {
		bool allowed = *p >= 0x80 || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
		               (*p >= '0' && *p <= '9') || *p == '.' || *p == '-' || *p == '_' || *p == ' ';
		if (!allowed)
			return false;
		ascii = ascii && *p < 0x80;
	}
	if (ascii)  // one code point a byte: no need to ask ICU (a walk stores thousands)
		return length <= static_cast<size_t>(max_code_points < 0 ? 0 : max_code_points);
	// A count that fails passes: the byte rule above already holds.
	int count = 0;
	return !unicode::count_chars(name, &count).ok() || count <= max_code_points;
}

// ASCII upper-cases the same way in the root locale; only other text needs ICU.
Status upper_key(std::string_view name, std::string *key) {
	try {
		key->assign(name);
		bool ascii = true;
		for (char &c : *key) {
			if (static_cast<unsigned char>(c) >= 0x80) {
				ascii = false;
				break;
			}
			if (c >= 'a' && c <= 'z')
				c = static_cast<char>(c - 'a' + 'A');
		}
		if (ascii)
			return Status::Ok();
		std::string source(name), upper;
		if (Status st = unicode::upper_utf8(source.c_str(), upper); !st.ok())
			return st;
		*key = std::move(upper);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

std::string id_key(int id) {
	// Ids of up to six digits keep the index's "%06d"; a longer one is written whole
	// behind ':' in ten digits, so no two ids share a key and the keys still sort as
	// the ids do (':' follows '9').
	char key[16];
	if (id >= kWideIdStart)
		std::snprintf(key, sizeof key, ":%010d", id);
	else
		std::snprintf(key, sizeof key, "%06d", id);
	return std::string(key);
}

long id_of_key(std::string_view key) noexcept {
	if (key.starts_with(':'))
		key.remove_prefix(1);
	return field_int(key);
}

bool has_line_break(const char *text) noexcept {
	return text != nullptr && std::strpbrk(text, "\r\n") != nullptr;
}

namespace {

// Splits one comma-separated item at blanks, unless it names a domain account
// ("@CORP\domain users"): this system's own dumps wrote those unquoted.
void add_item(std::string_view item, std::vector<std::string_view> &entries) {
	const char *blanks = " \t\r\n";
	if (item.find('\\') != std::string_view::npos) {
		size_t first = item.find_first_not_of(blanks), last = item.find_last_not_of(blanks);
		if (first != std::string_view::npos)
			entries.push_back(item.substr(first, last - first + 1));
	} else {
		for (size_t start = item.find_first_not_of(blanks); start != std::string_view::npos;) {
			size_t end = item.find_first_of(blanks, start);
			entries.push_back(item.substr(start, end == std::string_view::npos ? end : end - start));
			start = end == std::string_view::npos ? end : item.find_first_not_of(blanks, end);
		}
	}
}

}  // namespace

// An entry is always one stretch of the list (a quoted part, or a part of the text
// between separators), so the entries are views into it.
void list_entry_views(std::string_view list, std::vector<std::string_view> *entries) {
	entries->clear();
	size_t item = 0;  // where the text being gathered starts
	bool quoted = false;
	for (size_t i = 0; i < list.size(); ++i) {
		const char c = list[i];
		if (c == '"') {
			if (quoted)
				entries->push_back(list.substr(item, i - item));  // a quoted entry keeps its blanks
			item = i + 1;
			quoted = !quoted;
		} else if (!quoted && (c == ',' || c == ';')) {
			add_item(list.substr(item, i - item), *entries);
			item = i + 1;
		}
	}
	add_item(list.substr(item), *entries);
	std::erase(*entries, std::string_view());
}

std::vector<std::string> list_entries(std::string_view list) {
	std::vector<std::string_view> views;
	list_entry_views(list, &views);
	return std::vector<std::string>(views.begin(), views.end());
}

std::string encode_gecos(std::string_view text) {
	std::string out;
	for (size_t i = 0; i < text.size(); ++i) {
		char next = i + 1 < text.size() ? text[i + 1] : '\0';
		if (text[i] == ':')
			out.append(";,");
		else if (text[i] == ';' && (next == ',' || next == ';' || next == ':'))
			out.append(";;");
		else
			out.push_back(text[i]);
	}
	return out;
}

std::string decode_gecos(std::string_view field) {
	std::string out;
	for (size_t i = 0; i < field.size(); ++i) {
		char next = i + 1 < field.size() ? field[i + 1] : '\0';
		if (field[i] == ';' && (next == ',' || next == ';')) {
			out.push_back(next == ',' ? ':' : ';');
			++i;
		} else {
			out.push_back(field[i]);
		}
	}
	return out;
}

size_t split_fields(std::string_view line, char sep, std::string_view *fields, size_t max) noexcept {
	size_t count = 0;
	for (;;) {
		size_t end = line.find(sep);
		if (count < max)
			fields[count] = line.substr(0, end);
		++count;
		if (end == std::string_view::npos)
			return count;
		line.remove_prefix(end + 1);
	}
}

int field_int(std::string_view field) noexcept {
	char digits[24];
	size_t n = field.size() < sizeof digits - 1 ? field.size() : sizeof digits - 1;
	std::memcpy(digits, field.data(), n);
	digits[n] = '\0';
	return std::atoi(digits);
}

std::string formatted(const char *format, ...) {
	va_list args;
	va_start(args, format);
	va_list again;
	va_copy(again, args);
	int length = std::vsnprintf(nullptr, 0, format, args);
	va_end(args);
	std::string out(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
	if (length > 0)
		std::vsnprintf(out.data(), out.size(), format, again);
	va_end(again);
	out.resize(length > 0 ? static_cast<size_t>(length) : 0);
	return out;
}

Status account_line(std::string_view line, std::string_view (&fields)[4], std::string *key, int *id,
                    bool *usable) {
	*usable = split_fields(line, ':', fields, 4) >= 4;
	if (!*usable)
		return Status::Ok();
	if (Status st = id_of(fields[2], id); !st.ok())
		return st;
	return upper_key(fields[0], key);
}

Status id_of(std::string_view field, int *id) {
	*id = field_int(field);
	if (*id == 0 && (field.empty() || field[0] != '0'))
		return Status::Fail(KLIB_ERR_MALFORMED);
	return Status::Ok();
}

bool inside_block(const void *block, int cb_alloc, const char *text) noexcept {
	if (block == nullptr || text == nullptr || cb_alloc == 0)
		return false;
	const char *start = static_cast<const char *>(block);
	return text >= start && text <= start + cb_alloc;
}

Status copy_to_pair(const std::string &text, void **ppData, int *pcbAlloc) {
	int need = static_cast<int>(text.size()) + 1;
	if (Status st = bdb::grow_pair(ppData, pcbAlloc, need); !st.ok())
		return st;
	std::memset(*ppData, 0, static_cast<size_t>(*pcbAlloc));
	std::memcpy(*ppData, text.c_str(), text.size() + 1);
	return Status::Ok();
}

// ---- LineFile -------------------------------------------------------------------------

Status LineFile::open(dbcache::TextReads &reads, const char *path) {
	path_ = path;
	FILE *opened = nullptr;
	Status st = reads.open(path, &opened);
	file_ = UniqueFile(opened);
	return st;
}

Status LineFile::open(const char *path) {
	path_ = path;
	file_ = UniqueFile(robust_fopen(path, "r"));
	return file_ ? Status::Ok() : Status::FromErrno(KLIB_ERR_OPEN);
}

void log_domain_event() noexcept {
	// A fixed command: nothing in it comes from data.
	if (std::system("/usr/kora/bin/koralogset1 sys err 0x1180050A") != 0)
		KORA_LOG_ERR("koralogset1 sys err 0x1180050A failed");
}

}  // namespace kora::account
