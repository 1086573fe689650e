// file_change_record.hpp - the intent record of a change of several files
// (core/file_change.hpp): its contents, its text, and the file itself, written by the
// change and by a recovery that keeps what is left of it.
//
// The text: a header line, then one line a name, a path as one word (blanks, control
// bytes and '%' as %XX):
//   kora-change 1
//   cache <path>                    a cache file that may hold part of the change
//   file <path>                     a text file the change may replace
//   move <temp> <target> <dev> <ino> <size> <mtime s> <mtime ns>
//                                   a finished file and the target as it stood
//   folder <from> <to>              a folder to rename once the files are in
//   commit                          the moves are decided: finish them
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/status.hpp"

namespace kora {

struct ChangeRecord {
	struct Move {
		std::string temp, target;
		int64_t id[5] = {};  // the target's dev, ino, size, mtime seconds and nanoseconds; all 0: absent
	};
	std::vector<std::string> caches, files;
	std::vector<Move> moves;
	std::vector<std::pair<std::string, std::string>> folders;
	bool committed = false;
};

// The identity of the file at `path` as a move records it (all 0 when it is not there).
void record_identity(const std::string &path, int64_t id[5]) noexcept;

// The record's text; may throw std::bad_alloc.
std::string change_record_text(const ChangeRecord &record);
// The record a text holds: KLIB_ERR_MALFORMED for a text that is no record of ours.
Status parse_change_record(const std::string &text, ChangeRecord *record);

// Writes `text` as the record, root's 0600, its flock kept in *hold once it is there
// (empty when it is not). With Placement::kCreateOnly a record already there is never
// replaced: KLIB_ERR_RENAME with EEXIST; and the temporary files killed writers of a
// record left are removed first (remove_stale_temporaries). The writer's codes
// otherwise (a copy kept by a failed rename is removed: it is no record).
Status write_change_record(const std::string &text, Placement placement, UniqueFd *hold) noexcept;

}  // namespace kora
