// file_change_record.cpp - the intent record's text and file (see
// file_change_record.hpp).
#include "core/file_change_record.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <sstream>
#include <string_view>

#include "core/file_change.hpp"

namespace kora {

namespace {

constexpr char kHeader[] = "kora-change 1";

// A path as one word of a record line: blanks, control bytes and '%' as %XX.
std::string encode(std::string_view path) {
	std::string word;
	for (unsigned char c : path) {
		if (c <= ' ' || c == '%' || c == 0x7f) {
			char hex[4];
			std::snprintf(hex, sizeof hex, "%%%02X", c);
			word += hex;
		} else {
			word += static_cast<char>(c);
		}
	}
	return word;
}

// The next word of `line` as a path: an absolute path without a NUL.
bool decode_word(std::istringstream &line, std::string *path) {
	std::string word;
	if (!(line >> word))
		return false;
	path->clear();
	for (size_t i = 0; i < word.size(); ++i) {
		if (word[i] != '%') {
			*path += word[i];
			continue;
		}
		unsigned value = 0;
		if (i + 2 >= word.size() || std::sscanf(word.substr(i + 1, 2).c_str(), "%2X", &value) != 1)
			return false;
		*path += static_cast<char>(value);
		i += 2;
	}
	return !path->empty() && (*path)[0] == '/' && path->find('\0') == std::string::npos;
}

// One line of the record into `record`; false for a line of no record of ours.
bool parse_line(const std::string &text, ChangeRecord *record) {
	std::istringstream line(text);
	std::string kind;
	line >> kind;
	std::string a, b;
	if (kind == "cache" && decode_word(line, &a))
		record->caches.push_back(a);
	else if (kind == "file" && decode_word(line, &a))
		record->files.push_back(a);
	else if (kind == "folder" && decode_word(line, &a) && decode_word(line, &b))
		record->folders.emplace_back(a, b);
	else if (kind == "move" && decode_word(line, &a) && decode_word(line, &b)) {
		ChangeRecord::Move move{a, b, {}};
		for (int64_t &value : move.id)
			if (!(line >> value))
				return false;
		record->moves.push_back(std::move(move));
	} else if (kind == "commit")
		record->committed = true;
	else
		return false;
	return true;
}

}  // namespace

void record_identity(const std::string &path, int64_t id[5]) noexcept {
	struct stat st;
	if (::lstat(path.c_str(), &st) != 0) {
		for (int i = 0; i < 5; ++i)
			id[i] = 0;
		return;
	}
	id[0] = static_cast<int64_t>(st.st_dev);
	id[1] = static_cast<int64_t>(st.st_ino);
	id[2] = static_cast<int64_t>(st.st_size);
	id[3] = static_cast<int64_t>(st.st_mtim.tv_sec);
	id[4] = static_cast<int64_t>(st.st_mtim.tv_nsec);
}

std::string change_record_text(const ChangeRecord &record) {
	std::ostringstream text;
	text << kHeader << '\n';
	for (const std::string &cache : record.caches)
		text << "cache " << encode(cache) << '\n';
	for (const std::string &file : record.files)
		text << "file " << encode(file) << '\n';
	for (const ChangeRecord::Move &move : record.moves) {
		text << "move " << encode(move.temp) << ' ' << encode(move.target);
		for (int64_t value : move.id)
			text << ' ' << value;
		text << '\n';
	}
	for (const auto &[from, to] : record.folders)
		text << "folder " << encode(from) << ' ' << encode(to) << '\n';
	if (record.committed)
		text << "commit\n";
	return text.str();
}

Status parse_change_record(const std::string &text, ChangeRecord *record) {
	std::istringstream lines(text);
	std::string line;
	if (!std::getline(lines, line) || line != kHeader)
		return Status::Fail(KLIB_ERR_MALFORMED);
	while (std::getline(lines, line))
		if (!parse_line(line, record))
			return Status::Fail(KLIB_ERR_MALFORMED);
	return Status::Ok();
}

Status write_change_record(const std::string &text, Placement placement, UniqueFd *hold) noexcept {
	*hold = UniqueFd();
	// A change's first record: the temporary files of records whose writers were killed
	// before the rename go first (one that got its name was settled by the locks).
	if (placement == Placement::kCreateOnly)
		remove_stale_temporaries(kChangeRecordPath);
	AtomicFile out;
	Status st = out.open(kChangeRecordPath, FileAttributes::owned(::geteuid(), ::getegid(), 0600));
	if (st.ok())
		st = out.write(text.data(), text.size());
	if (st.ok())
		st = out.commit_held(placement, hold);
	if (!*hold)
		out.abandon();  // a copy kept by a failed rename is no record
	return st;
}

}  // namespace kora
