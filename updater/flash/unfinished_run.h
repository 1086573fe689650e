// unfinished_run.h - where the saved copy of an unfinished update lies, which copy
// it is and what became of the flash, kept at one fixed place of the system so that
// a run started from any package directory finds it before it touches the flash.
//
// The record is /etc/updater.unfinished, root's, mode 0600: /etc lies on the system
// partition (it survives a power loss, unlike /tmp or /var/run) and only root may
// create a file there. Written by the atomic writer, it holds two lines:
//
//   <absolute path of the package directory whose b@ckup is marked in use>
//   <state> <SHA-256 of the text of that b@ckup's mark, 64 hexadecimal digits>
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
// has its record, and a record whose b@ckup is there without a mark belongs to a run
// that ended.
#pragma once

#include <string>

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

struct UnfinishedRecord {
	std::string folder;                         // the package directory (absolute)
	RecordedState state = RecordedState::kInUse;
	Digest mark{};                              // SHA-256 of the mark's text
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
