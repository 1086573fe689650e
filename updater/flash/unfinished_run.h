// unfinished_run.h - where the saved copy of an unfinished update lies, kept at one
// fixed place of the system so that a run started from any package directory finds
// it before it touches the flash.
//
// The record is /etc/updater.unfinished, root's, mode 0600: /etc lies on the system
// partition (it survives a power loss, unlike /tmp or /var/run) and only root may
// create a file there. It holds the absolute path of the package directory whose
// b@ckup is in use, followed by a newline, and is written by the atomic writer.
// The backup records it before it sets the mark; the end of a run clears the mark
// before the record: so a mark always has its record, and a record whose b@ckup is
// there without a mark belongs to a run that ended.
#pragma once

#include <string>

namespace kora::updater {

inline constexpr const char *kUnfinishedRunRecord = "/etc/updater.unfinished";

enum class UnfinishedRun {
	kNone,     // no record
	kFolder,   // a record of root's naming a package directory
	kRefused,  // a record that may not be used (a link, not root's, writable by
	           // others, unreadable, or not one absolute path): *why says why
};

// Reads the record: the package directory it names into *folder.
UnfinishedRun read_unfinished_run(std::string *folder, std::string *why);

// Records `folder` (an absolute path) as the unfinished run's. False (logged) when
// the record cannot be written and synced.
bool record_unfinished_run(const std::string &folder);

// Removes the record when it names `folder` (a record of another run stays). False
// (logged) when it stays although it names `folder`.
bool forget_unfinished_run(const std::string &folder);

}  // namespace kora::updater
