// share_conf_text.cpp - smb.conf read as the file-sharing service reads it: which
// lines are section headers and the names they give, which parameter a key line
// sets, and whether a share's section as written still reads as the record the
// cache holds. The build and the dump both read through here, so what the cache
// holds and what the dump keeps are judged the same way.
#include <strings.h>

#include <array>
#include <cstring>

#include "file/file_internal.hpp"
#include "share/share_internal.hpp"
#include "str/str_internal.hpp"

namespace kora::share {

namespace {

bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// A parameter name without blanks, lower-cased ("Guest OK" and "guestok" are one).
std::string parameter_form(std::string_view name) {
	std::string out;
	for (char c : name)
		if (!is_blank(c))
			out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
	return out;
}

// Whether `name` has the parameter form `form`, compared as it is made (no copy:
// every key line of every section asks).
bool has_form(std::string_view name, std::string_view form) noexcept {
	size_t at = 0;
	for (char c : name) {
		if (is_blank(c))
			continue;
		if (at == form.size() || form[at] != (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c))
			return false;
		++at;
	}
	return at == form.size();
}

// The text as the library's trim leaves it (KLIBStrTrimSpace on its C string: up to
// a NUL, the blanks around cut, then one pair of enclosing double quotes), as a view
// into it: a section's lines are read without a copy each.
std::string_view trimmed(std::string_view text) noexcept {
	text = text.substr(0, text.find('\0'));
	while (!text.empty() && str::is_blank(static_cast<unsigned char>(text.front())))
		text.remove_prefix(1);
	while (!text.empty() && str::is_blank(static_cast<unsigned char>(text.back())))
		text.remove_suffix(1);
	if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
		text = text.substr(1, text.size() - 2);
	return text;
}

// One key line of a share section into *read (blank and comment lines pass).
void read_key_line(std::string_view text, SectionRead *read) {
	std::string_view line = trimmed(text);
	if (line.empty() || file::is_comment(line.data()))  // it reads the first byte only
		return;
	size_t equals = line.find('=');
	std::string_view key = trimmed(line.substr(0, equals));
	if (equals == std::string_view::npos || key.empty()) {
		read->unfit = KLIB_ERR_BAD_PARAMETER;
		return;
	}
	read->has_keys = true;
	size_t which = share_key_of(key);
	if (which < kShareKeyCount)
		read->values[which] = std::string(trimmed(line.substr(equals + 1)));  // the later wins
}

// A group entry ("@staff", "+staff", "&staff"): its name is looked up as written,
// so its case matters; a user's name is matched ignoring case.
bool is_group_entry(std::string_view entry) noexcept {
	return !entry.empty() && (entry[0] == '@' || entry[0] == '+' || entry[0] == '&');
}

// strcasecmp's equality, for texts that hold no NUL.
bool same_ignoring_case(std::string_view a, std::string_view b) noexcept {
	return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool is_written(const std::vector<std::string_view> &text, std::string_view entry) {
	for (std::string_view written : text)
		if (is_group_entry(entry) ? written == entry : same_ignoring_case(written, entry))
			return true;
	return false;
}

// Whether a list as written reads as the record's list: every entry of the record
// is written there (a group's name in the same case). Entries the cleaning dropped
// (unknown accounts, repeats, "nobody") grant nothing the record does not.
// The record's list is comma-joined; *text is the caller's, reused for each list.
bool list_reads_as(const std::optional<std::string> &written, const char *stored,
                   std::vector<std::string_view> *text) {
	account::list_entry_views(written ? std::string_view(*written) : std::string_view(), text);
	std::string_view rest(stored != nullptr ? stored : "");
	while (!rest.empty()) {
		size_t comma = rest.find(',');
		if (comma != 0 && !is_written(*text, rest.substr(0, comma)))
			return false;
		if (comma == std::string_view::npos)
			break;
		rest.remove_prefix(comma + 1);
	}
	return true;
}

}  // namespace

std::optional<std::string> header_name(std::string_view line) {
	size_t start = 0;
	while (start < line.size() && is_blank(line[start]))
		++start;
	if (start == line.size() || line[start] != '[')
		return std::nullopt;
	size_t close = line.find(']', start + 1);
	size_t end_of_line = line.find('\n', start + 1);
	if (close == std::string_view::npos || close > end_of_line)
		return std::nullopt;
	std::string name;
	bool blank_run = false;
	for (char c : line.substr(start + 1, close - start - 1)) {
		if (is_blank(c)) {
			blank_run = true;
			continue;
		}
		if (blank_run && !name.empty())
			name.push_back(' ');
		blank_run = false;
		name.push_back(c);
	}
	if (name.empty())
		return std::nullopt;
	return name;
}

size_t share_key_of(std::string_view name) {
	// The known keys' forms, made once: every line of every section asks.
	static const std::array<std::string, kShareKeyCount> forms = [] {
		std::array<std::string, kShareKeyCount> made;
		for (size_t i = 0; i < kShareKeyCount; ++i)
			made[i] = parameter_form(kShareKeyNames[i]);
		return made;
	}();
	for (size_t i = 0; i < kShareKeyCount; ++i)
		if (has_form(name, forms[i]))
			return i;
	return kShareKeyCount;
}

SectionRead read_share_text(std::string_view text) {
	SectionRead read;
	while (!text.empty()) {
		size_t end = text.find('\n');
		std::string_view line = text.substr(0, end);
		text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
		if (!header_name(line))
			read_key_line(line, &read);
	}
	return read;
}

bool text_reads_as(std::string_view text, const KORASHARE &share) {
	SectionRead read = read_share_text(text);
	std::vector<std::string_view> entries;
	return list_reads_as(read.values[kInvalidUsers], share.szInvalidUsers, &entries) &&
	       list_reads_as(read.values[kWriteList], share.szWriteList, &entries) &&
	       list_reads_as(read.values[kReadList], share.szReadList, &entries);
}

}  // namespace kora::share
