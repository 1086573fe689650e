// saved_copy.h - the saved copy of the old flash: one file per FIS directory entry
// in b@ckup of the package directory, named "mtd_" and the entry's name as the
// directory spells it, written and read back with dd through the shell.
#pragma once

#include <string>
#include <vector>

#include "kora/mtd.h"

namespace kora::updater {

// The folder of the saved copy inside the package directory.
inline constexpr const char *kSavedCopyDir = "b@ckup";

// "<package directory>/b@ckup/mtd_<entry name>".
std::string saved_copy_path(const FISDIRENTRY &entry);

// The in-use mark, b@ckup/in-use: set once the saved copy is complete and on the
// disk, before the first change to the flash; while it is there, b@ckup is the only
// good copy of the old flash (the run that set it was cut off, or its rollback did
// not complete) and nothing may remove or replace it. It holds the table the copy
// was taken of (one line an entry: flash base, size, data length, name), which is
// what the next run puts back before it updates.

// Sets the mark with `count` entries of the old table, written by the atomic writer
// (the file and the directory synced). False (logged) when it cannot be.
bool mark_saved_copy_in_use(const FISDIRENTRY *entries, int count);

enum class SavedCopyMark {
	kAbsent,      // no mark: b@ckup is nobody's only copy
	kInUse,       // marked, its table read
	kUnreadable,  // marked (or not to be told) and its table not to be read
};
// Looks for the mark and reads its table into `old` (name, flash_base, size,
// data_length of each entry, in order). Logged unless absent.
SavedCopyMark read_saved_copy_mark(std::vector<FISDIRENTRY> *old);

// True unless the mark is surely absent: the test every removal of b@ckup makes.
bool saved_copy_in_use();

// Clears the mark (the old flash is back and verified, or the new one complete and
// verified), the directory synced. False (logged) when it stays.
bool clear_saved_copy_mark();

// Where a command is run from, for its "<func>(<line>): " log prefix.
struct CommandCaller {
	const char *function;
	int line;
};
#define UPDT_CALLER(func) (::kora::updater::CommandCaller{(func), __LINE__})

// Runs "/bin/dd if=FROM of=TO bs=BLOCK" through the shell, each path quoted as
// quoted_path() says, after logging it as "<func>(<line>): command=[...]". False
// when the command does not fit its 256 bytes (not run) or fails.
bool run_dd(CommandCaller caller, const std::string &from, const std::string &to, int block);

}  // namespace kora::updater
