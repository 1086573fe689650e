// free_name.hpp - moving a file or a folder to a name only while nothing stands at
// that name, on every kernel and file system the appliance may run.
//
// renameat2(RENAME_NOREPLACE) does it in one step, on a kernel from 3.15 on and a
// file system that knows the flag. Where the call says it cannot (ENOSYS, EINVAL):
//   - a file is linked under the new name, which link(2) does only while the name is
//     free, and its old name is removed;
//   - a folder: mkdir(2) makes an empty folder of the caller's, mode 0000, at the new
//     name only while the name is free, and a plain rename(2) of a folder replaces
//     only an empty folder, so the folder moved takes the place of that one and of
//     nothing else.
//     Between the two steps nobody else may remove the empty folder and put one of
//     his own there: the step is refused (EPERM) unless the caller (or root) owns the
//     new name's parent and nobody else may write in it, or it is sticky (in a sticky
//     folder nobody else can remove the caller's folder). Root's own writers of a
//     folder take turns under their locks (the account locks for the home folders).
//     A kill between the two steps leaves that empty folder at the new name: the
//     move a change's record names is finished over it (move_recorded_folder).
#pragma once

#include "core/export.hpp"

namespace kora {

// Renames `from` to `to` only while nothing stands at `to`, a link there included
// (it is never followed): 0, or -1 with errno as rename(2) gives it; EEXIST when
// something stands at `to`, and then nothing was changed.
KORA_INTERNAL int rename_while_free(const char *from, const char *to) noexcept;
// The same for a file, `from` of the folder `from_dir` to `to` of `to_dir` (both
// descriptors, and one file system), so that nothing is looked up again by a path a
// user could change.
KORA_INTERNAL int rename_file_while_free_at(int from_dir, const char *from, int to_dir, const char *to) noexcept;
// A folder move that a change's record names (core/file_change.hpp), made or
// finished: as rename_while_free, and also over the empty folder the fallback made at
// `to` when a kill stopped it before its rename. That folder is known as the caller's
// own: a folder of the caller's without any permission bit (mode 0000, which nobody
// gives a folder by chance: an administrator's empty folder at the name stays), in a
// parent where nobody else may remove it or make one in its place, and empty, which
// the plain rename over it judges (it replaces no folder holding anything, and fails
// with ENOENT once `from` is gone). Another user's folder, one with any mode bit, one
// with files or anything else at `to` is taken: EEXIST, and nothing changed.
KORA_INTERNAL int move_recorded_folder(const char *from, const char *to) noexcept;

}  // namespace kora
