// chroot_list.hpp - the FTP area's internal interface: reading the names of the
// chroot user list and writing a new list in its place, shared by its three
// operations.
//
// Functions return a kora::Status and record nothing: the exported function
// records the outcome once. File-system failures of the writer are logged where
// they happen (core/atomic_file.hpp).
#pragma once

#include <cstdio>
#include <functional>

#include "core/fd.hpp"
#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "core/status.hpp"
#include "kora/ftp.h"
#include "kora/list.h"

namespace kora::ftp {

// Takes the list's own lock, root's alone ("<list>.lock"), which every writer of the
// list holds from reading it until its new list is in place, once no change a killed
// process left is pending (lock/lock_table.hpp). The codes of take_change_file_lock
// (logged).
Status lock_list(SettingsLock *lock) noexcept;

// Opens the list for reading into `in`. A missing list leaves `in` empty and is no
// failure. KLIB_ERR_OPEN with errno otherwise (not logged: the operations log it
// in their own words where they do).
Status open_list(UniqueFile &in) noexcept;

// Hands each name of `in` to `visit`, in file order: a line starting with "#" or
// with its LF holds no name; the name is the line without its LF. Stops at the
// first failure `visit` returns. KLIB_ERR_READ with errno when reading fails
// (logged).
Status read_names(FILE *in, const std::function<Status(const char *name)> &visit);

// Writes a new list in place of the one open on `in`: each of its names that
// `keep` accepts (`keep` may act on it), then the non-empty items of `added` (may
// be NULL), one a line. The new file gets the old file's permission bits and is
// renamed over it, or, with `change`, handed to that change of several files, which
// moves it in with the others (core/file_change.hpp). KLIB_ERR_STAT, KLIB_ERR_OPEN,
// KLIB_ERR_READ, KLIB_ERR_WRITE, KLIB_ERR_RENAME; after any failure the old list is
// in place and no temporary file is left.
Status rewrite(FILE *in, const std::function<bool(const char *name)> &keep,
               const KLIBSZLIST *added, FileChange *change = nullptr);

// Creates the missing list holding the non-empty items of `names`, one a line,
// owned by the process with mode 0644 (whatever the umask). *created is false when another process
// created the list meanwhile (it is left as it is). KLIB_ERR_OPEN, KLIB_ERR_WRITE,
// KLIB_ERR_RENAME; nothing is left behind after a failure.
Status create(const KLIBSZLIST *names, bool *created);

// True when an item of `names` holds LF or CR: written, it would add lines.
bool holds_line_break(const KLIBSZLIST *names) noexcept;

// The index of the first item of `names` equal to `name` without regard to case
// (filler items skipped), -1 when none.
int find_name(const KLIBSZLIST *names, const char *name) noexcept;

}  // namespace kora::ftp
