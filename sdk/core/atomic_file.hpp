// atomic_file.hpp - the one way the library and the updater put a new file in place.
//
// A file is never written where readers can see it. The new contents go into a
// temporary file beside the target ("<target>.kora-tmp.XXXXXX", same directory, so
// the final rename stays on one file system); commit() then flushes it, gives it
// its owner and permission bits, fsyncs it, closes it, renames it over the target
// (or, for a file that must not exist yet, moves it in only while the name is free:
// core/free_name.hpp) and fsyncs the directory, so that the new name survives a
// power loss. A reader or a crash sees the old file or the new one, never a
// mixture, and never a half-made file.
//
// While its writer lives, a temporary file is held: an exclusive flock on it that
// only the writer's death (or the end of the AtomicFile) lets go of. A cleaner of
// files left behind removes only temporary files nobody holds
// (remove_stale_temporaries), so it never takes a file another writer is still making.
// It knows them by the marker in their name: the files beside ours are shared with the
// administrator and other tools ("passwd.backup", "smb.conf.before", the account
// tools' "/etc/passwd.<pid>"), and a name a person or another program would choose
// is never taken for a temporary file.
//
// Failure rules:
//   - every failure before the rename (and destroying an uncommitted AtomicFile)
//     closes and removes the temporary file: the target is untouched;
//   - a failed rename (KLIB_ERR_RENAME) leaves the finished, synced temporary file
//     beside the untouched target: it is the only copy of the new contents, so it
//     is kept for inspection; abandon() removes it when the caller wants that;
//   - KLIB_ERR_RENAME with EEXIST from a kCreateOnly commit means another process
//     created the target first: nothing was changed and the temporary file is gone;
//   - a failed fsync of the directory (KLIB_ERR_WRITE) comes after the rename: the
//     target already holds the new contents, but its name may not survive a crash.
// Every failure carries its errno and is logged with the operation and the path.
//
// Use:
//   kora::AtomicFile out;
//   kora::Status st = out.open(path, kora::FileAttributes::process_owned(0644));
//   if (st.ok()) st = out.write(data, size);   // or fprintf(out.stream(), ...)
//   if (st.ok()) st = out.commit();
//   // any failure: the target is unchanged; the destructor cleans up
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "core/status.hpp"

namespace kora {

// The owner, group and permission bits a committed file gets.
struct KORA_INTERNAL FileAttributes {
	uid_t uid = 0;
	gid_t gid = 0;
	bool set_owner = false;  // false: the creating process's owner, as open(2) gives it
	mode_t mode = 0600;      // permission bits (mode & 07777 is applied)

	// Those of an existing file: a rewrite keeps them.
	static FileAttributes like(const struct stat &st) noexcept;
	// Owned by the process, as open(2) would make the file, with exactly `mode`: a
	// file's mode is ours, never the caller's umask.
	static FileAttributes process_owned(mode_t mode) noexcept;
	// A given owner, group and mode.
	static FileAttributes owned(uid_t uid, gid_t gid, mode_t mode) noexcept;
};

// How commit() puts the finished file under the target's name.
enum class Placement {
	kReplace,     // over whatever holds the name (rename(2))
	kCreateOnly,  // only while the name is free; a file that appeared meanwhile wins
};

class KORA_INTERNAL AtomicFile {
 public:
	AtomicFile() noexcept = default;
	AtomicFile(const AtomicFile &) = delete;
	AtomicFile &operator=(const AtomicFile &) = delete;
	// Abandons an uncommitted file (see abandon()); a temporary file kept after a
	// failed rename stays.
	~AtomicFile();

	// Creates the temporary file beside `target` with a stdio stream on it; with
	// `stream_buffer` > 0 the stream gets a buffer of that many bytes (a whole
	// settings file then goes out in one write). KLIB_ERR_OPEN when the temporary
	// file cannot be made (missing or read-only directory, a path too long for the
	// 4096-byte name buffer ...), KLIB_ERR_OUT_OF_MEMORY.
	Status open(const char *target, const FileAttributes &attrs,
	            size_t stream_buffer = 0) noexcept;
	// The same for the file `name` of the directory `dir` (a name without '/'): the
	// temporary file is created, moved in, removed and the directory synced through
	// a descriptor of `dir` (duplicated: the caller keeps its own), never by a path,
	// so a directory moved or swapped for a link meanwhile cannot turn the writing
	// elsewhere. `shown` names the file in messages. A writer opened so is committed
	// or abandoned, never handed over (hand_over() gives an empty Finished).
	Status open_in(int dir, const char *name, const char *shown, const FileAttributes &attrs) noexcept;

	// The stream and its descriptor; write through either (commit() flushes the
	// stream first). Valid between a successful open() and commit()/abandon().
	FILE *stream() const noexcept { return stream_.get(); }
	int fd() const noexcept;
	// Writes all `size` bytes to the stream: KLIB_ERR_WRITE with errno on failure.
	Status write(const void *data, size_t size) noexcept;
	// Writes the parts in order after what the stream holds, straight to the
	// descriptor with as few writev(2) calls as they allow (large texts are not
	// copied through the stream's buffer): KLIB_ERR_WRITE with errno (ENOSPC for a
	// write that made no progress).
	Status write_parts(const struct iovec *parts, int count) noexcept;

	const std::string &target() const noexcept { return target_; }
	const std::string &temp_path() const noexcept { return temp_; }

	// Flush, owner, mode, fsync, close, rename (or create-only link), directory
	// fsync. KLIB_ERR_WRITE (temporary file removed, target untouched; or, from the
	// directory fsync, after the rename), KLIB_ERR_RENAME (see the failure rules).
	Status commit(Placement placement = Placement::kReplace) noexcept;
	// commit(), the flock on the file kept in *hold once it is under the target's name
	// (*hold is empty when the file never got there): a reader that tests the file's
	// flock finds it held as long as the caller keeps *hold (the intent record of a
	// change of several files, core/file_change.hpp).
	Status commit_held(Placement placement, UniqueFd *hold) noexcept;

	// Closes the stream without writing what it still buffers and removes the
	// temporary file, also one kept after a failed rename. errno is preserved.
	void abandon() noexcept;

	// Flush, owner, mode, fsync and close, without moving the file in: the finished
	// file waits under its temporary name, still held, for hand_over() (a change of
	// several files moves it in with the others, core/file_change.hpp) or abandon().
	// KLIB_ERR_WRITE (the temporary file removed).
	Status finish() noexcept;
	// A finished file, taken over from its AtomicFile: its temporary path, its
	// target and the hold on it. The AtomicFile is then empty.
	struct Finished {
		std::string temp;
		std::string target;
		UniqueFd hold;
	};
	Finished hand_over() noexcept;

 private:
	enum class State { kEmpty, kOpen, kFinished, kKept, kDone };

	Status make_temp() noexcept;
	Status make_temp_in() noexcept;
	Status adopt_temp(UniqueFd fd) noexcept;
	int remove_temp() noexcept;
	Status finish_temp() noexcept;
	Status place(Placement placement) noexcept;
	Status sync_directory() noexcept;

	std::string target_;
	std::string temp_;
	UniqueFd dir_;       // open_in(): the directory holding target_ and temp_ (names)
	std::string shown_;  // open_in(): the file as messages name it
	FileAttributes attrs_;
	// Declared before the stream: the buffer outlives it.
	std::unique_ptr<char[]> buffer_;
	UniqueFile stream_;
	UniqueFd hold_;  // a descriptor of the temporary file holding its flock
	State state_ = State::kEmpty;
};

// What a temporary file's name adds to its target's: the marker, then six letters or
// digits ("/etc/passwd.kora-tmp.Ab3dE9"). The name is written here once; the writer
// makes it and is_temporary_name() knows it.
inline constexpr char kTemporaryMarker[] = ".kora-tmp.";
inline constexpr size_t kTemporaryLetters = 6;
// Writes "<target>.kora-tmp.XXXXXX" into `out` (`size` bytes): the template the
// writer fills in, and how a message names a temporary file not made yet. False when
// it does not fit (`out` then holds it cut short).
KORA_INTERNAL bool format_temporary_pattern(const char *target, char *out, size_t size) noexcept;

// Removes the temporary files of `path` ("<path>.kora-tmp." and six letters or
// digits, and a temporary file of one: a copy staged under its temporary name and
// rewritten there; regular files of this process's user) that nobody holds: those a
// writer killed part way left (a copy of /etc/shadow keeps its hashes). Opened without
// following a link or waiting on a FIFO; removed only while the name still is the
// file checked. Best effort: what cannot be removed now is tried again by the next
// caller.
KORA_INTERNAL void remove_stale_temporaries(const char *path) noexcept;
// The same for several paths, each folder listed once for all of its paths (a dump
// writes /etc/group and /etc/group_desc side by side). A file can be a temporary of
// one path only (its name is that path's name, the marker and six letters), so each
// is judged as the one-path call would.
KORA_INTERNAL void remove_stale_temporaries(std::span<const char *const> paths) noexcept;
// Whether `name` is named as a temporary file of `base` ("<base>.kora-tmp." and six
// letters or digits), names or whole paths alike. Any other name beside `base` (a
// copy "<base>.backup", another program's "<base>.<pid>", a temporary file of an
// older release, "<base>." and six letters) is not ours to remove.
KORA_INTERNAL bool is_temporary_name(std::string_view name, std::string_view base) noexcept;
// Whether `path` names a temporary file of the atomic writer, of whatever target (its
// name ends in the marker and six letters or digits): a name its maker alone knows.
bool names_temporary_file(std::string_view path) noexcept;
// Whether `name` bears the name an older release gave the temporary files of `base`
// ("<base>." and six letters or digits). A person's copy can bear it too
// ("passwd.backup"): it marks a file as ours only where a record of root's names that
// very file (the moves of a change a kill left, core/file_change.hpp), never in a
// search for leftovers.
bool is_former_temporary_name(std::string_view name, std::string_view base) noexcept;

// The folder a path names its file in: "." for a bare name, "/" for a name in the root.
std::string directory_of(const std::string &path);
// Makes the names in `dir` durable (fsync of the folder); a failure is logged.
Status sync_directory(const std::string &dir) noexcept;

// The fault point of every rename that replaces a file (the atomic writer's and a
// change's moves, and the rename over its own empty folder that moves a folder
// without renameat2's flags, core/free_name.hpp): `hook`, when armed, is called with
// the target just before the rename. Only a test arms it, in a child it forks, to
// stop the child there (a kill at a file's replacement); the library never does.
using ReplaceHook = void (*)(const char *target);
KORA_INTERNAL void set_replace_hook(ReplaceHook hook) noexcept;
void before_replace(const char *target) noexcept;

}  // namespace kora
