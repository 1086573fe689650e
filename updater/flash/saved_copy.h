// saved_copy.h - the saved copy of the old flash: one file per FIS directory entry
// (or per partition of the second flash type) in b@ckup of the package directory,
// named "mtd_" and the entry's name as the directory spells it, and its in-use mark.
//
// The copy is root's alone: b@ckup is made 0700 and each file 0600 before a byte is
// written, and every file is written by the updater itself through a descriptor it
// opened without following a link (never by a program that opens a path anew).
//
// The in-use mark, b@ckup/in-use, is set once every copy is complete and on the disk,
// before the first change to the flash; while it is there, b@ckup is the only good
// copy of the old flash (the run that set it was cut off, or its rollback did not
// complete) and nothing may remove or replace it. It holds the table the copy was
// taken of and, for each copy, its size and SHA-256 digests, so that a copy proves
// itself before anything is written from it:
//
//   saved-copy-mark 2
//   0x<flash base> 0x<size> 0x<data length> <bytes> <SHA-256 of the copy> <SHA-256 of its data> <name>
//
// one line an entry: the three numbers as 8 upper-case hexadecimal digits, the byte
// count in decimal digits, the digests as 64 lower-case hexadecimal digits, the data
// being the copy's first <data length> bytes (what the second flash type writes
// back), the name exactly as the directory spells it, one blank between fields. A
// mark is read back only in exactly that form (parse_mark). Before the mark the run
// records its package directory, the mark's SHA-256 and b@ckup's device and inode as
// the unfinished run's (unfinished_run.h): a run started from any package directory
// finds the copy, and only the copy that record names is ever written to the flash.
//
// Every step on the copy goes through b@ckup's descriptor (SavedCopyHandle,
// context/run_context.h): the copies and the mark written, the copies read, the mark
// removed (only the very mark that was read or written, same inode), the files
// removed. Nothing under the package directory is created, replaced or removed by
// a path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context/run_context.h"
#include "core/fd.hpp"
#include "flash/digest.h"
#include "kora/mtd.h"

namespace kora::updater {

// The folder of the saved copy inside the package directory.
inline constexpr const char *kSavedCopyDir = "b@ckup";
// The mark's name inside it (no "mtd_" name: never a partition's file).
inline constexpr const char *kSavedCopyMark = "in-use";
// The mode a run makes b@ckup with, owned by root and root's group (uid and gid 0):
// nobody but root puts anything in it.
inline constexpr mode_t kSavedCopyDirMode = 0700;

// One saved partition as its mark records it.
struct SavedPartition {
	FISDIRENTRY entry{};  // name, flash base, size and data length when it was saved
	uint64_t bytes = 0;   // the copy's size: the whole partition
	Digest whole{};       // SHA-256 of the copy
	Digest data{};        // SHA-256 of the copy's first entry.data_length bytes
};

// "<folder>/b@ckup" and "<folder>/b@ckup/mtd_<entry name>"; without a folder, the
// package directory's (gszUpdateDir).
std::string saved_copy_dir(const std::string &folder);
std::string saved_copy_path(const std::string &folder, const FISDIRENTRY &entry);
std::string saved_copy_path(const FISDIRENTRY &entry);
// "mtd_<entry name>"; empty for a name that cannot be a file name in b@ckup nor a
// name of the mark (empty, or holding '/' or a control character).
std::string saved_copy_name(const FISDIRENTRY &entry);

// The mark's text for `parts`, and the parts read back from a mark's text: false
// unless it is exactly a mark of the form above whose lines each describe a
// partition that fits 32-bit flash addresses (base + size up to 2^32, data length
// up to the size, a byte count of the whole size), whose names are unique (ignoring
// ASCII case, as a copy is found by name). *old_form then says whether it is the
// digest-less form an earlier updater wrote.
std::string mark_text(const std::vector<SavedPartition> &parts);
bool parse_mark(const std::string &text, std::vector<SavedPartition> *parts, bool *old_form);

// Marks the saved copy in `dir` (the package directory's b@ckup, opened and checked
// by the backup) in use: the package directory, the mark's SHA-256 and `dir`'s
// device and inode recorded as the unfinished run's, then the mark written by the
// atomic writer through `dir` (never by a path) and read back through `dir`. On success `*own` holds the copy (`dir`, the folder and the mark's
// identity). False (logged) when any of it fails; the record is then taken back.
bool mark_saved_copy_in_use(kora::UniqueFd dir, const std::vector<SavedPartition> &parts,
                            SavedCopyHandle *own);

// True unless `folder`'s b@ckup (without a folder, the package directory's) surely
// holds no mark: the test a backup makes before it empties b@ckup.
bool saved_copy_in_use(const std::string &folder);
bool saved_copy_in_use();

// Releases `copy` once the run ends with a whole flash (the new one recorded as
// verified, or the old one put back and read back): its mark removed through its
// descriptor (only the mark `copy` names; b@ckup synced), then the record of the
// unfinished run when it names the copy's folder, then the copy's files through the
// descriptor and b@ckup itself when its folder still holds it there. True when no
// mark and no record are left; false (logged, errno kept) when the mark stays, or
// the record does (b@ckup then stays too, without its mark).
bool release_saved_copy(const SavedCopyHandle &copy);

// Only the mark of `copy` removed through its descriptor (b@ckup synced): true also
// when it was gone already; false (logged, errno kept) when it stays.
bool remove_saved_copy_mark(const SavedCopyHandle &copy);

// Removes the b@ckup of `folder` (`package`: that folder's descriptor) when a run of
// the updater made it and no run needs it: a folder as a run makes it
// (unlike_a_saved_copy_dir), on the package folder's mount, holding only root's
// regular files on that mount under the names a run gives them (the copies', the
// mark's temporary file's) and no mark. All of it is judged, through descriptors,
// before anything is removed. True when nothing is left at b@ckup's name. False
// otherwise, with nothing removed when something stands in the way; *why then says
// what and where within b@ckup (or which removal failed), for the caller to log.
bool remove_spare_copy(int package, const std::string &folder, std::string *why);

// remove_spare_copy for `folder`'s b@ckup, opened by its path: whatever stands in the
// way stays (logged).
void remove_unmarked_copy(const std::string &folder);

// "" when the folder `dir` is as a run makes b@ckup: a directory of uid and gid 0,
// of mode kSavedCopyDirMode exactly; otherwise how it differs (or why it cannot be
// looked at), to follow "it ". Device and inode name a folder only while its volume
// stays mounted: on a volume mounted anew, another folder may carry the numbers a
// record holds, but only root's run makes one like this.
std::string unlike_a_saved_copy_dir(int dir);

// What open() found at a folder's b@ckup.
enum class SavedCopyState {
	kNone,      // no b@ckup (or no folder)
	kUnmarked,  // b@ckup without a mark: nobody's only copy, never used as the old flash
	kInUse,     // marked, b@ckup and the mark root's alone, the mark read
	kRefused,   // marked, or not to be told, and not to be used (why() says why)
};

// A saved copy marked in use, as the run that finds it uses it: opened without
// following a link, every copy proved against its mark before the first byte is
// written from it, and every partition written from it read back against the
// mark's digest.
class SavedCopy {
 public:
	// Looks at <folder>/b@ckup: b@ckup and the mark must be root's, not links, and
	// writable by nobody else; the mark must read whole.
	SavedCopyState open(const std::string &folder);
	// The copy this run made (RunContext::own_copy), through the descriptor the run
	// holds: kInUse only while its mark is the very one the run wrote (same inode,
	// same text); kRefused otherwise, kNone when the run holds none.
	SavedCopyState open_own(const SavedCopyHandle &own);

	const std::string &folder() const noexcept { return handle_.folder; }
	// b@ckup's descriptor and the mark as open() read it (its SHA-256 included).
	const SavedCopyHandle &handle() const noexcept { return handle_; }
	const std::vector<SavedPartition> &partitions() const noexcept { return parts_; }
	// The partition of that name (ignoring ASCII case), or -1.
	int find(const char *name) const;

	// Proves every copy: present, a regular file reached without a link, root's,
	// writable by nobody else, of the mark's size and digests; the proved copies stay
	// open. False (logged) at the first copy that fails; why() then says which and why.
	bool prove();
	// The reason of the last refusal (open or prove), one sentence naming the path.
	const std::string &why() const noexcept { return why_; }
	// The file name of the copy that failed the proof ("mtd_RedBoot"), or "".
	const std::string &failed_copy() const noexcept { return failed_copy_; }

	// Whether `device` holds the first `bytes` bytes of proved copy `part` (its whole
	// size, or its data length): the device's bytes against the mark's digest.
	bool held_by(int part, const char *device, uint64_t bytes) const;
	// Writes the first `bytes` bytes of proved copy `part` onto `device` from its
	// start and reads them back against the mark's digest. False (logged under
	// `func`) when the write or the read-back fails.
	bool write_to(int part, const char *device, uint64_t bytes, const char *func) const;

 private:
	void reset(const std::string &folder);
	SavedCopyState refuse(std::string why);
	SavedCopyState read_mark();
	bool prove_copy(size_t part);
	const Digest *digest_for(int part, uint64_t bytes) const;

	SavedCopyHandle handle_;
	std::vector<SavedPartition> parts_;
	std::vector<kora::UniqueFd> copies_;  // the proved copies, by part
	std::string why_;
	std::string failed_copy_;
};

}  // namespace kora::updater
