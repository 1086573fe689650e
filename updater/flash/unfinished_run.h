// unfinished_run.h - where the saved copy of an unfinished update lies, which copy
// it is and what became of the flash, kept at one fixed place of the system so that
// a run started from any package directory finds it before it touches the flash.
//
// The record is /etc/updater.unfinished, root's, mode 0600: /etc lies on the system
// partition (it survives a power loss, unlike /tmp or /var/run) and only root may
// create a file there. Written by the atomic writer, it holds three lines:
//
//   <absolute path of the package directory whose b@ckup is marked in use>
//   <state> <SHA-256 of the text of that b@ckup's mark, 64 hexadecimal digits>
//   b@ckup <device> <inode>
//
// the third line naming that very b@ckup, the directory the run judged and holds,
// by its device and inode number in decimal (as `stat -c '%d %i'` shows them): a
// later run takes only that directory for the copy. A record of two lines (an
// earlier updater's, or one written by hand) names no directory: its copy is used
// only when found marked with the recorded mark, and never forgotten for a b@ckup
// found without a mark (any directory may stand at that name).
//
// The states, in the order a run goes through them:
//   in-use              set before the mark: the copy is the only good copy of the
//                       old flash until the run ends with a whole flash. A run that
//                       finds it puts the old flash back from the copy the record
//                       names (its mark's digest), and from no other.
//   new-flash-verified  set once the new flash is written and read back whole and the
//                       migration is done, before the next boot is prepared and the
//                       copy released: a run that finds it releases that copy and
//                       never writes it.
// The end of a run removes the mark, then the record, then b@ckup: so a mark always
// has its record, and a record whose very b@ckup (same device and inode) is there
// without a mark belongs to a run that ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "flash/digest.h"

namespace kora::updater {

inline constexpr const char *kUnfinishedRunRecord = "/etc/updater.unfinished";

enum class UnfinishedRun {
	kNone,     // no record
	kFolder,   // a record of root's naming a package directory, its state and copy
	kRefused,  // a record that may not be used (a link, not root's, writable by
	           // others, unreadable, or not of the form above): *why says why
};

// What the record says of the flash.
enum class RecordedState {
	kInUse,             // "in-use"
	kNewFlashVerified,  // "new-flash-verified"
};

// Which directory a b@ckup is: its device and inode, while it exists.
struct DirIdentity {
	bool known = false;  // false: a record that names no directory
	dev_t dev = 0;
	ino_t ino = 0;

	bool operator==(const DirIdentity &) const = default;
	// " (device D, inode I)", or "" when not known.
	std::string text() const;
};

// The identity of the directory `fd` (known = false when it cannot be looked at).
DirIdentity identity_of(int fd);

// A number of the record or the mark as they write it: decimal digits only, without
// a sign or a leading zero, within 64 bits. False for anything else.
bool parse_decimal(std::string_view field, uint64_t *value);

struct UnfinishedRecord {
	std::string folder;                         // the package directory (absolute)
	RecordedState state = RecordedState::kInUse;
	Digest mark{};                              // SHA-256 of the mark's text
	DirIdentity copy_dir;                       // its b@ckup; unknown in a two-line record
};

// Reads the record into *record.
UnfinishedRun read_unfinished_run(UnfinishedRecord *record, std::string *why);

// Writes `record` (over any earlier one), synced. False (logged) when it cannot be
// written or its folder is not one absolute path of one line.
bool record_unfinished_run(const UnfinishedRecord &record);

// Removes the record when it names `folder` (a record of another run stays). False
// (logged) when it stays although it names `folder`.
bool forget_unfinished_run(const std::string &folder);

}  // namespace kora::updater
