// lock_dir_settle.cpp - puts /tmp/lock right when the check found it wrong: makes
// it when missing, puts aside whatever another user planted at its name, closes a
// directory of root's that others may write in, and makes lock files, closes root's
// own to others (through a descriptor: one that may be held is never replaced) or
// replaces what root's takers never take (another owner's file, a link, a FIFO).
//
// Every such change is made under kLockDirSetupLock, so root's processes making their
// first requests at once never undo each other's work: a directory of root's is never
// moved (in the sticky /tmp nobody else can move it either), and one process at a
// time decides what stands at the name. A new directory is built whole under a
// private name first (mode 0755, every table file in it) and put in place in one
// rename: where the name is free only while it is free, and over a plant by
// exchanging the two, the one or the other tried in a random order, so a user who
// keeps planting and removing his plant never makes root fail, whatever his rhythm.
// What the exchange took away is judged and logged as it is at its new name, then
// removed (an empty directory, any other kind of file) or left there (a directory
// holding files of its owner's).
//
// A kernel before 3.15, or a file system without renameat2's flags, has neither step.
// There a plain rename(2) of the built directory puts it in place while the name is
// free, and over an empty directory standing there (the plant a user keeps making
// with mkdir(2)) in the same step: it replaces nothing else, so the rename itself
// judges the plant. Anything else (a link, a file, a FIFO, a socket, a directory
// holding files) is first moved into a new directory of root's alone, where its new
// name cannot be planted, and judged there; the rename is tried again. A user who
// plants such a thing again in the one call between two of root's keeps the name:
// after its attempts the request fails, and the planter is logged.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/random_bytes.hpp"
#include "core/report.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

// Rounds of "look, put right" before giving up. With the exchange one round puts
// the directory in place whatever a user does; the rounds only bound a fight with
// something that keeps changing the name another way.
constexpr int kSettleRounds = 8;
// Root's other processes hold the setup lock for a few system calls each.
constexpr int kSetupWaitMs = 10000;
// Attempts to put a new directory at the name, each one system call, while a user
// keeps planting and removing something there.
constexpr int kPlaceAttempts = 64;
constexpr mode_t kDirMode = 0755;
constexpr mode_t kLockFileMode = 0600;

// What a look at /tmp/lock found.
enum class Found { kTrusted, kOpenToOthers, kMissing, kPlanted, kUnusable };

Found look_at_lock_dir(UniqueFd *dir, struct stat *st) noexcept {
	*dir = UniqueFd(robust_open(kLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
	if (!*dir) {
		if (errno == ENOENT)
			return Found::kMissing;
		// A link (ELOOP), or a file, FIFO, socket or device (ENOTDIR).
		return errno == ELOOP || errno == ENOTDIR ? Found::kPlanted : Found::kUnusable;
	}
	if (fstat(dir->get(), st) != 0)
		return Found::kUnusable;
	if (st->st_uid != 0)
		return Found::kPlanted;
	return only_root_writes(*st) ? Found::kTrusted : Found::kOpenToOthers;
}

// What a file is, for the log.
const char *kind_of(mode_t mode) noexcept {
	switch (mode & S_IFMT) {
	case S_IFDIR: return "directory";
	case S_IFLNK: return "symbolic link";
	case S_IFIFO: return "FIFO";
	case S_IFREG: return "file";
	case S_IFSOCK: return "socket";
	default: return "device";
	}
}

Status lock_dir_failure(const char *what, const char *path) noexcept {
	Status st = Status::FromErrno(KLIB_ERR_LOCK_DIR);
	KORA_LOG_FAILURE(st, what, path);
	return st;
}

// Creates the empty lock file `name` in `dir`: root's, mode 0600 whatever the umask,
// only while the name is free (EEXIST is left to the caller).
Status create_lock_file(int dir, const char *name) noexcept {
	UniqueFd fd(openat(dir, name, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kLockFileMode));
	if (!fd)
		return Status::FromErrno(KLIB_ERR_OPEN);
	if (fchmod(fd.get(), kLockFileMode) != 0)
		return Status::FromErrno(KLIB_ERR_OPEN);
	return Status::Ok();
}

// A name "<base><6 random letters and digits>" for a file put aside.
Status random_name(const char *base, std::string *name) noexcept {
	char letters[7];
	if (Status got = random_letters(letters, 6); !got.ok())
		return Status::Fail(KLIB_ERR_LOCK_DIR, got.sys_errno());
	try {
		*name = base;
		*name += letters;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return Status::Ok();
}

// ---- A new directory, built whole under a private name ---------------------------------

// The directory being built: removed with its files unless it was put in place.
class StagedDir {
 public:
	StagedDir() noexcept = default;
	StagedDir(const StagedDir &) = delete;
	StagedDir &operator=(const StagedDir &) = delete;
	~StagedDir() { discard(); }

	// Makes "/tmp/lock.XXXXXX" (root's, and in the sticky /tmp nobody else can move
	// or fill it), mode 0755, with every table file in it.
	Status build() noexcept {
		std::strcpy(path_, "/tmp/lock.XXXXXX");
		if (mkdtemp(path_) == nullptr) {
			path_[0] = '\0';
			return lock_dir_failure("make", "/tmp/lock.XXXXXX");
		}
		UniqueFd dir(robust_open(path_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
		if (!dir || fchmod(dir.get(), kDirMode) != 0)
			return lock_dir_failure("open", path_);
		for (const KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry) {
			if (Status made = create_lock_file(dir.get(), lock_file_name(*entry)); !made.ok()) {
				Status st = Status::Fail(KLIB_ERR_LOCK_DIR, made.sys_errno());
				KORA_LOG_FAILURE(st, "create a lock file in", path_);
				return st;
			}
		}
		return Status::Ok();
	}
	const char *path() const noexcept { return path_; }
	// It is at /tmp/lock now; what stands at path() is no longer ours.
	void placed() noexcept { path_[0] = '\0'; }

 private:
	void discard() noexcept {
		if (path_[0] == '\0')
			return;
		UniqueFd dir(robust_open(path_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
		if (dir)
			for (const KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry)
				(void)unlinkat(dir.get(), lock_file_name(*entry), 0);
		(void)rmdir(path_);
		path_[0] = '\0';
	}

	char path_[32] = "";
};

// Removes what a rename took away from /tmp/lock, now at `aside`, after logging
// what it is there: every kind of plant but a directory holding files, which stays
// (its files are its owner's). *planter is its owner. True when nothing stays at
// `aside`.
bool dispose_of_plant(const char *aside, uid_t *planter) noexcept {
	struct stat st{};
	if (lstat(aside, &st) != 0)
		return true;  // its owner took it away meanwhile
	*planter = st.st_uid;
	const bool gone = S_ISDIR(st.st_mode) ? rmdir(aside) == 0 : unlink(aside) == 0;
	KORA_LOG(LOG_WARNING, "%s was a %s of uid %u, mode %04o: moved to %s%s", kLockDir, kind_of(st.st_mode),
	         static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777), aside,
	         gone ? " and removed" : ", where it stays");
	return gone;
}

// A system without the exchange: what stands at /tmp/lock is moved into a new
// directory of root's alone, "/tmp/lock.XXXXXX/lock" (mode 0700: in the sticky /tmp
// nobody else can remove, move or fill it, so no plant can stand at the new name),
// and judged there. The directory goes with the plant, or stays with a plant that
// stays, opened to reading (0755) so its owner reaches his files. Ok also when the
// name was free again: the caller tries to place the staged directory next.
Status move_plant_aside(uid_t *planter) noexcept {
	char holder[] = "/tmp/lock.XXXXXX";
	if (mkdtemp(holder) == nullptr)
		return lock_dir_failure("make", "/tmp/lock.XXXXXX");
	char aside[sizeof holder + sizeof "/lock"];
	std::snprintf(aside, sizeof aside, "%s/lock", holder);
	if (rename(kLockDir, aside) != 0) {
		const int error = errno;
		(void)rmdir(holder);
		errno = error;
		return error == ENOENT ? Status::Ok() : lock_dir_failure("move aside", kLockDir);
	}
	if (dispose_of_plant(aside, planter))
		(void)rmdir(holder);
	else
		(void)chmod(holder, kDirMode);  // root's own directory, named by nobody else
	return Status::Ok();
}

// Whether renameat2 said the system lacks its flags: a kernel before 3.15 (ENOSYS)
// or a file system without them (EINVAL).
bool flags_missing(int error) noexcept { return error == ENOSYS || error == EINVAL; }

// Logs the directory `judged` (opened at /tmp/lock before a rename put root's
// directory in its place) as the plant replaced: its owner, its mode.
void log_replaced_plant(const struct stat &judged) noexcept {
	KORA_LOG(LOG_WARNING, "%s: root's directory replaced a directory of uid %u, mode %04o", kLockDir,
	         static_cast<unsigned>(judged.st_uid), static_cast<unsigned>(judged.st_mode & 07777));
}

// Without renameat2's flags: the staged directory put at /tmp/lock by a plain
// rename, which succeeds while the name is free and over an empty directory (a
// user's plant, never root's: the caller saw to it under the setup lock), and fails
// over anything else: a link, a file, a FIFO or a socket (ENOTDIR), a directory
// holding files (ENOTEMPTY, EEXIST). That is moved aside, and the rename tried
// again. What stands there is judged first through a descriptor, only to name its
// owner in the log (*planter): the rename is the judge of what it replaces.
Status place_without_flags(StagedDir &staged, uid_t *planter) noexcept {
	for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
		UniqueFd plant(robust_open(kLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK));
		struct stat judged{};
		const bool judged_dir = plant && fstat(plant.get(), &judged) == 0;
		if (judged_dir)
			*planter = judged.st_uid;
		if (rename(staged.path(), kLockDir) == 0) {
			staged.placed();
			if (judged_dir)
				log_replaced_plant(judged);
			return Status::Ok();
		}
		if (errno != ENOTDIR && errno != ENOTEMPTY && errno != EEXIST)
			return lock_dir_failure("rename into place", staged.path());
		if (Status moved = move_plant_aside(planter); !moved.ok())
			return moved;
	}
	return Status::Ok();  // the next round looks again
}

// Which call each attempt of place_staged_dir makes, one bit an attempt (set: the
// rename while the name is free; clear: the exchange). A user who plants and removes
// his plant in a loop takes turns with root's calls on /tmp's lock, so the name may
// flip between every two of them: a fixed order (the exchange right after the name
// was found taken) can meet the wrong state at every call. A random order meets the
// right one at each attempt with an even chance, whatever his rhythm. Without random
// bytes, two of each in turn, which still wins against plain alternation. The first
// attempt is the rename while free: the name is mostly just missing.
uint64_t attempt_order() noexcept {
	uint64_t order = 0;
	if (!random_bytes(&order, sizeof order).ok())
		order = 0x3333333333333333ull;
	return order | 1u;
}

// Puts the staged directory at /tmp/lock, which holds no directory of root's (the
// caller saw to it, under the setup lock, so none can appear there meanwhile):
// while the name is free, in its place; over whatever else stands there, by
// exchanging the two in one step, or, without renameat2's flags, as
// place_without_flags does. A user who keeps planting and removing his plant only
// makes the attempts miss (attempt_order); each is one system call. *planter is the
// owner of the last plant met.
Status place_staged_dir(StagedDir &staged, uid_t *planter) noexcept {
	const uint64_t order = attempt_order();
	for (int attempt = 0; attempt < kPlaceAttempts; ++attempt) {
		const bool while_free = ((order >> attempt) & 1u) != 0;
		if (renameat2(AT_FDCWD, staged.path(), AT_FDCWD, kLockDir, while_free ? RENAME_NOREPLACE : RENAME_EXCHANGE) ==
		    0) {
			std::string aside(staged.path());
			staged.placed();
			if (!while_free)
				(void)dispose_of_plant(aside.c_str(), planter);
			return Status::Ok();
		}
		if (flags_missing(errno))
			return place_without_flags(staged, planter);
		// Missed: something stands at the name (EEXIST), or it was free again (ENOENT).
		if (errno != (while_free ? EEXIST : ENOENT))
			return while_free ? lock_dir_failure("rename into place", staged.path())
			                  : lock_dir_failure("exchange", kLockDir);
	}
	return Status::Ok();  // the next round looks again
}

// ---- The files of root's directory ----------------------------------------------------

// Closes root's table file `name` of `dir` (found as `st`), which lets group or
// others in (an older release's 0644 file), to them: its mode is put right through
// a descriptor of the very file judged. It is never replaced: a root process may
// hold it, and a new file beside it would let a second holder in.
Status close_lock_file(int dir, const char *name, const struct stat &st) noexcept {
	UniqueFd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat opened{};
	if (!fd || fstat(fd.get(), &opened) != 0)
		return Status::FromErrno(KLIB_ERR_OPEN);
	if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino || !kept_as_lock_file(opened))
		return Status::Ok();  // changed meanwhile: the next check judges what is there now
	return put_lock_mode_right(fd.get(), kLockDir, name, opened);
}

// Replaces the table file `name` of `dir`, which root's takers never take (another
// owner's, a link, a FIFO, a directory), by a new empty one.
Status replace_lock_file(int dir, const char *name, const struct stat &st) noexcept {
	KORA_LOG(LOG_WARNING, "%s/%s was a %s of uid %u, mode %04o: replaced by root's own lock file", kLockDir, name,
	         kind_of(st.st_mode), static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
	std::string spare;
	if (Status got = random_name(".new.", &spare); !got.ok())
		return got;
	if (S_ISDIR(st.st_mode)) {
		std::string aside;
		if (Status got = random_name((std::string(name) + ".aside.").c_str(), &aside); !got.ok())
			return got;
		if (renameat(dir, name, dir, aside.c_str()) != 0)
			return Status::FromErrno(KLIB_ERR_OPEN);
	}
	if (Status made = create_lock_file(dir, spare.c_str()); !made.ok())
		return made;
	if (renameat(dir, spare.c_str(), dir, name) != 0) {
		Status st_rename = Status::FromErrno(KLIB_ERR_OPEN);
		(void)unlinkat(dir, spare.c_str(), 0);
		return st_rename;
	}
	return Status::Ok();
}

// Makes `name` of `dir` a lock file of root's alone: kept when it is one, created
// when missing, closed to others when it is root's file open to them, replaced
// when it is anything else.
Status settle_lock_file(int dir, const char *name) noexcept {
	struct stat st{};
	Status result;
	if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
		result = errno == ENOENT ? create_lock_file(dir, name) : Status::FromErrno(KLIB_ERR_OPEN);
	else if (kept_as_lock_file(st))
		result = is_roots_lock_file(st) ? Status::Ok() : close_lock_file(dir, name, st);
	else
		result = replace_lock_file(dir, name, st);
	if (!result.ok() && !(result.code() == KLIB_ERR_OPEN && result.sys_errno() == EEXIST)) {
		result = Status::Fail(KLIB_ERR_OPEN, result.sys_errno());
		KORA_LOG_FAILURE(result, "create the lock file", (std::string(kLockDir) + "/" + name).c_str());
		return result;
	}
	return Status::Ok();
}

// Whether `st`, in a directory of root's that others could write in, may be a file
// a user put there: anything but root's regular file with one name. A second name
// there may be a user's hard link to some other file of root's, which must neither
// be taken as a lock nor have its mode changed.
bool may_be_planted(const struct stat &st) noexcept { return !kept_as_lock_file(st) || st.st_nlink != 1; }

// A directory of root's that others could write in: closed, and every file a user
// may have put there removed (others may have made any of them, and still hold them
// open); root's own files stay, for root's processes may hold them, and the table
// files among them are closed to others next. Missing table files are made anew.
Status close_to_others(int dir, const struct stat &st) noexcept {
	KORA_LOG(LOG_WARNING, "%s was root's directory of mode %04o: closed to others' writes", kLockDir,
	         static_cast<unsigned>(st.st_mode & 07777));
	if (fchmod(dir, kDirMode) != 0)
		return lock_dir_failure("fchmod", kLockDir);
	UniqueFd listed(fcntl(dir, F_DUPFD_CLOEXEC, 0));
	DIR *listing = listed ? fdopendir(listed.get()) : nullptr;
	if (listing == nullptr)
		return lock_dir_failure("list", kLockDir);
	(void)listed.release();
	std::vector<std::string> foreign;
	try {
		while (const struct dirent *entry = readdir(listing)) {
			struct stat file{};
			if (fstatat(dir, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(file.st_mode) &&
			    may_be_planted(file))
				foreign.emplace_back(entry->d_name);
		}
	} catch (const std::bad_alloc &) {
		closedir(listing);
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	closedir(listing);
	for (const std::string &name : foreign)
		(void)unlinkat(dir, name.c_str(), 0);  // only root writes here now: none comes back
	return Status::Ok();
}

Status settle_table_files(int dir) noexcept {
	for (const KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0; ++entry)
		if (Status st = settle_lock_file(dir, lock_file_name(*entry)); !st.ok())
			return st;
	return Status::Ok();
}

// One round under the setup lock: Ok with *ready once the judged directory is in
// `dir`, or after a change that calls for another look. *planter is the owner of the
// last plant met.
Status settle_round(UniqueFd *dir, bool *ready, uid_t *planter) noexcept {
	struct stat st{};
	UniqueFd found_dir;
	const Found found = look_at_lock_dir(&found_dir, &st);
	switch (found) {
	case Found::kTrusted:
		if (Status settled = settle_table_files(found_dir.get()); !settled.ok())
			return settled;
		*dir = std::move(found_dir);
		*ready = true;
		return Status::Ok();
	case Found::kOpenToOthers:
		return close_to_others(found_dir.get(), st);
	case Found::kMissing:
	case Found::kPlanted: {
		StagedDir staged;
		if (Status built = staged.build(); !built.ok())
			return built;
		return place_staged_dir(staged, planter);
	}
	case Found::kUnusable:
		break;
	}
	return lock_dir_failure("open", kLockDir);
}

Status take_setup_lock(SettingsLock *setup) noexcept {
	Status st = setup->take_file(kLockDirSetupLock, LOCK_EX, kSetupWaitMs);
	if (st.ok() && !setup->held())
		st = Status::Fail(KLIB_ERR_LOCK_DIR, EROFS);  // nothing to serialise the change with
	if (!st.ok()) {
		st = Status::Fail(KLIB_ERR_LOCK_DIR, st.sys_errno());
		KORA_LOG_FAILURE(st, "take the lock of", kLockDir);
	}
	return st;
}

}  // namespace

Status settle_lock_dir(UniqueFd *dir) noexcept {
	SettingsLock setup;
	if (Status st = take_setup_lock(&setup); !st.ok())
		return st;
	uid_t planter = 0;  // root's own is never a plant
	for (int round = 0; round < kSettleRounds; ++round) {
		bool ready = false;
		if (Status st = settle_round(dir, &ready, &planter); !st.ok())
			return st;
		if (ready)
			return Status::Ok();
	}
	// Changed again after every round: without renameat2's flags, by a user who plants
	// a link, a file, a FIFO, a socket or a filled directory again in the one call
	// between two of root's.
	Status st = Status::Fail(KLIB_ERR_LOCK_DIR, EEXIST);
	if (planter != 0)
		KORA_LOG_ERR("%s planted again at once by uid %u: root's directory not put in place", kLockDir,
		             static_cast<unsigned>(planter));
	KORA_LOG_FAILURE(st, "make", kLockDir);
	return st;
}

}  // namespace kora
