// account_kept.cpp - the lines of the account files that the caches cannot hold as
// an account, kept as written so that no dump loses or repeats a line: a second
// name that differs from a held one only in case ("Dave" and "dave"), a name that
// is no UTF-8 text, a line without its fields or its number, a comment. The name
// file keeps such a line under "#KORA@KEEP@" and its place in the file; the keyed
// files (shadow, settings, file-sharing, descriptions) keep the line of a kept
// account under the same key, and a line that belongs to no account of the name
// file under "#KORA@LOOSE@". The dumps write them back where they stood.
#include <strings.h>
#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "account/account_internal.hpp"

namespace kora::account {

namespace {

std::string numbered_key(std::string_view prefix, size_t number) {
	char digits[24];
	std::snprintf(digits, sizeof digits, "%06zu", number);
	std::string key(prefix);
	key.append(digits).push_back('\0');
	return key;
}

}  // namespace

std::string kept_line_value(std::string_view line, long anchor) {
	std::string value(line);
	value.push_back('\0');
	value.append(std::to_string(anchor)).push_back('\0');
	return value;
}

Status KeptLines::keep(dbcache::SortedBatch &names, std::string_view line, std::string_view name, long anchor,
                       const char *path, const char *why) {
	KORA_LOG(LOG_NOTICE, "%s: line %zu kept as written (%s)", path, line_number_, why);
	std::string key = numbered_key(kKeptLinePrefix, line_number_);
	if (!name.empty())
		kept_.emplace(std::string(name), key);
	return names.add(key, kept_line_value(line, anchor));
}

void KeptLines::hold(std::string_view key, std::string_view name) { held_.emplace(std::string(key), std::string(name)); }

bool KeptLines::is_held(std::string_view key) const { return held_.count(std::string(key)) != 0; }

Status KeptLines::add_keyed_line(dbcache::SortedBatch &batch, std::string_view text, const char *path,
                                 const char *separators) {
	size_t cut = text.find_first_of(separators);
	std::string_view name = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
	std::string key;
	Status st = cut == std::string_view::npos ? Status::Fail(KLIB_ERR_MALFORMED) : upper_key(name, &key);
	if (st.code() == KLIB_ERR_OUT_OF_MEMORY)
		return st;
	if (st.ok()) {
		auto held = held_.find(key);
		if (held != held_.end() && held->second == name && used_.insert(key).second)
			return batch.add(dbcache::with_nul(key), dbcache::with_nul(std::string(text)));
		auto kept = kept_.find(std::string(name));
		if (kept != kept_.end() && used_.insert(kept->second).second)
			return batch.add(kept->second, dbcache::with_nul(std::string(text)));
	}
	KORA_LOG(LOG_NOTICE, "%s: line %zu kept as written (no account of its own)", path, line_number_);
	return batch.add(numbered_key(kLooseLinePrefix, line_number_), dbcache::with_nul(std::string(text)));
}

namespace {

// Whether a walk in key order has passed every control key ('#' and what follows):
// the keys of accounts whose names start with a byte below '#' (an empty name, a
// blank, '!' or '"' in a file written by hand) sort before them and are passed
// over, never taken for the end of the control keys.
bool past_control_keys(std::string_view key) noexcept {
	return !key.empty() && static_cast<unsigned char>(key[0]) > '#';
}

}  // namespace

Status read_kept_lines(KORABDB *names, std::vector<KeptLine> *lines) {
	dbcache::Walk walk(names, dbcache::WalkKeys::kAll);
	while (walk.next()) {
		std::string_view key = walk.key();
		if (past_control_keys(key))
			break;
		if (!key.starts_with(kKeptLinePrefix))
			continue;
		std::string_view value = walk.value();
		size_t end = value.find('\0');
		if (end == std::string_view::npos)
			return Status::Fail(KLIB_ERR_MALFORMED);
		std::string anchor(value.substr(end + 1));
		lines->push_back(KeptLine{std::strtol(anchor.c_str(), nullptr, 10), std::string(key),
		                          std::string(value.substr(0, end))});
	}
	if (Status st = walk.status(); !st.ok())
		return st;
	std::stable_sort(lines->begin(), lines->end(),
	                 [](const KeptLine &a, const KeptLine &b) { return a.anchor < b.anchor; });
	return Status::Ok();
}

Status read_kept_accounts(KORABDB *names, KeptAccounts *accounts) {
	if (names == nullptr)
		return Status::Ok();  // a handle opened without its name file keeps no line
	std::vector<KeptLine> lines;
	if (Status st = read_kept_lines(names, &lines); !st.ok())
		return st;
	for (const KeptLine &kept : lines) {
		if (kept.line.starts_with("#"))
			continue;  // a comment names nobody
		std::string_view fields[4];
		const size_t count = split_fields(kept.line, ':', fields, 4);
		if (!fields[0].empty())
			accounts->names.emplace_back(fields[0]);
		int id = 0;
		if (count >= 3 && id_of(fields[2], &id).ok())
			accounts->ids.insert(id);
	}
	return Status::Ok();
}

bool KeptAccounts::holds_name(std::string_view name) const {
	std::string key;
	const bool keyed = upper_key(name, &key).ok();
	for (const std::string &kept : names) {
		std::string kept_key;
		if (keyed && upper_key(kept, &kept_key).ok() ? kept_key == key
		                                               : kept.size() == name.size() &&
		                                                     strncasecmp(kept.data(), name.data(), name.size()) == 0)
			return true;
	}
	return false;
}

Status refuse_kept_name(KORABDB *names, std::string_view name) {
	KeptAccounts kept;
	if (Status st = read_kept_accounts(names, &kept); !st.ok())
		return st;
	return kept.holds_name(name) ? Status::Fail(KORA_USER_ERR_EXISTS) : Status::Ok();
}

Status write_loose_lines(KORABDB *file, FILE *out) {
	dbcache::Walk walk(file, dbcache::WalkKeys::kAll);
	while (walk.next()) {
		std::string_view key = walk.key();
		if (past_control_keys(key))
			break;
		if (!key.starts_with(kLooseLinePrefix))
			continue;
		std::string_view value = walk.value();
		value = value.substr(0, value.find('\0'));
		std::fwrite(value.data(), 1, value.size(), out);  // a failure stays in the stream's error flag
		std::fputc('\n', out);
	}
	return walk.status();
}

}  // namespace kora::account
