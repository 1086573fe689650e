// file_lock.cpp - locks only root can take for files that are not in the lock
// table: a cache's build lock in /tmp/lock, and the lock that stands for any file
// that root's writers take turns on (an appended settings file, a database file
// being opened, the auto-block list), whoever else can open that file.
//
// A flock on the file itself would do for root's writers alone, but any user who
// can read the file can take it too and keep it. So the lock is a file of its own,
// root's 0600 in a directory only root writes: "<file>.lock" beside the file, as
// the file's settings writers take it (settings_file.hpp), or, for a file in a
// directory others may write in (where that name could be planted), a file of
// /tmp/lock named after the directory's identity and the file's name.
//
// The system's account files are the exception. The system's own account tools
// lock each of them through "<file>.lock" (made with link(2), holding the locker's
// pid) and refuse to run while one they cannot read a pid from is there, so no such
// name is ever made for them. Their lock is the account lock of the lock table
// that guards them (LOCK_PW, LOCK_GR), the one the account areas and the update's
// account steps hold while they write them: every writer of such a file takes
// turns on the same lock. A caller holding a table lock after that one is refused
// rather than made to take it out of the table's order; one holding a lock of a
// file takes it only if it need not wait.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_change.hpp"
#include "core/report.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

// The account files of kAccountDir and the account lock that guards each.
struct AccountFile {
	const char *name;
	uint32_t mask;
};
constexpr char kAccountDir[] = "/etc";
constexpr AccountFile kAccountFiles[] = {
    {"passwd", LOCK_PW}, {"shadow", LOCK_PW},  {"subuid", LOCK_PW},
    {"group", LOCK_GR},  {"gshadow", LOCK_GR}, {"subgid", LOCK_GR},
};

bool same_file(const struct stat &a, const struct stat &b) noexcept {
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The account lock that stands for the file `path`, 0 when it is no account file.
// The name is compared first; only a name that matches has its directory compared
// with kAccountDir, by identity ("/etc//group" and "group" in /etc are the same file).
uint32_t account_lock_of(const char *path) {
	const char *slash = std::strrchr(path, '/');
	const char *name = slash != nullptr ? slash + 1 : path;
	for (const AccountFile &file : kAccountFiles) {
		if (std::strcmp(name, file.name) != 0)
			continue;
		struct stat dir{};
		struct stat account_dir{};
		const std::string dir_path = directory_of(path);
		if (stat(dir_path.c_str(), &dir) == 0 && stat(kAccountDir, &account_dir) == 0 && same_file(dir, account_dir))
			return file.mask;
		return 0;
	}
	return 0;
}

void give_back_account_lock(uint32_t mask) noexcept { (void)release_locks(mask); }

// A caller that holds a table lock after the account lock `mask` (LOCK_GR, say,
// while it appends to /etc/passwd) would take `mask` out of the table's order,
// behind its back: against a holder of `mask` appending the other way, each would
// wait for the other until both ran out of time. Refused at once instead, as an
// exclusive take of a lock held shared is; Ok when the take keeps the order.
Status refuse_out_of_order(uint32_t mask, const char *path) noexcept {
	const KLIBLOCKENTRY *later = held_lock_after(mask);
	if (later == nullptr)
		return Status::Ok();
	Status refused = Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EDEADLK);
	KORA_LOG(LOG_ERR, "lock of %s refused: this process holds %s, later in the lock table's order, koraerr=0x%04X", path,
	         later->szPath, static_cast<unsigned>(refused.code()));
	return refused;
}

// A caller that holds a lock of a file (SettingsLock: the auto-block list held open,
// a settings file's), which every taker takes after the table's, may take the
// account lock only without waiting: waiting, it could wait for a holder of the
// account lock that waits for that file (one adding to the list), each until its
// time ran out. `st` is the take's failure; one the wait would have cured is
// refused as such, logged.
Status refuse_behind_a_file(const char *path, Status st) noexcept {
	if (st.code() != KLIB_ERR_LOCK_TIMEOUT)
		return st;
	Status refused = Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EDEADLK);
	KORA_LOG(LOG_ERR,
	         "lock of %s refused: not free, and this thread holds a lock of a file, later in the locks' order, "
	         "koraerr=0x%04X",
	         path, static_cast<unsigned>(refused.code()));
	return refused;
}

// Takes the account lock `mask` of the account file `path` with `operation` within
// `wait_ms` into `lock`: through `take`, a function of the lock table (settling or
// not), and only in the locks' order (refuse_out_of_order), or without waiting
// (refuse_behind_a_file).
template <class Take>
Status take_account_file_lock(uint32_t mask, const char *path, int operation, int wait_ms, SettingsLock *lock,
                              Take &&take) noexcept {
	lock->release();
	if (Status st = refuse_out_of_order(mask, path); !st.ok())
		return st;
	const bool behind_a_file = settings_locks_held() != 0;
	const int seconds = wait_ms <= 0 || behind_a_file ? 0 : (wait_ms + 999) / 1000;
	if (Status st = take(static_cast<int>(mask) | operation, seconds); !st.ok())
		return behind_a_file ? refuse_behind_a_file(path, st) : st;
	lock->keep(give_back_account_lock, mask);
	return Status::Ok();
}

// FNV-1a: a file's name in a lock name of fixed length, whatever its length.
uint64_t name_hash(const char *name) noexcept {
	uint64_t hash = 14695981039346656037ULL;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != '\0'; ++p)
		hash = (hash ^ *p) * 1099511628211ULL;
	return hash;
}

// The lock in /tmp/lock of the file `name` of the directory `st`.
std::string lock_name_in_lock_dir(const struct stat &st, const char *name) {
	char buf[96];
	std::snprintf(buf, sizeof buf, "file.%" PRIxMAX ".%" PRIxMAX ".%016" PRIx64,
	              static_cast<uintmax_t>(st.st_dev), static_cast<uintmax_t>(st.st_ino), name_hash(name));
	return buf;
}

}  // namespace

Status take_lock_in_dir(const char *name, int operation, int wait_ms, SettingsLock *lock) noexcept {
	LockDirRef dir;
	if (Status st = dir.open(); !st.ok())
		return st;
	return lock->take_at(dir.fd(), kLockDir, name, operation, wait_ms);
}

Status take_file_lock_unsettled(const char *path, int operation, int wait_ms, SettingsLock *lock) noexcept {
	if (!caller_is_root())
		return Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	// A temporary file of the atomic writer (a copy staged under its temporary name) is
	// known to its maker alone: nobody to take turns with, and a lock file beside it
	// would outlive it.
	if (names_temporary_file(path))
		return Status::Ok();
	try {
		if (const uint32_t mask = account_lock_of(path); mask != 0)
			return take_account_file_lock(mask, path, operation, wait_ms, lock, take_locks);
		const std::string lock_path = settings_lock_path(path);
		const std::string dir_path = directory_of(lock_path);
		const size_t slash = lock_path.rfind('/');
		const std::string name = slash == std::string::npos ? lock_path : lock_path.substr(slash + 1);
		UniqueFd dir(robust_open(dir_path.c_str(), O_RDONLY | O_DIRECTORY));
		// A folder that is not there holds no file to guard, and none can be made in
		// it by a writer that takes this lock first: nothing to hold.
		if (!dir && errno == ENOENT)
			return Status::Ok();
		struct stat st{};
		if (!dir || fstat(dir.get(), &st) != 0) {
			Status failed = Status::FromErrno(KLIB_ERR_OPEN);
			KORA_LOG_FAILURE(failed, "open the directory of", path);
			return failed;
		}
		if (only_root_writes(st))
			return lock->take_at(dir.get(), dir_path.c_str(), name.c_str(), operation, wait_ms);
		return take_lock_in_dir(lock_name_in_lock_dir(st, name.c_str()).c_str(), operation, wait_ms, lock);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

namespace {

// Whether the file `path` takes the lock of a file a change of several files may
// name (the rsync daemon's files, the FTP chroot list).
bool is_change_file(const char *path) {
	const std::string lock_path = settings_lock_path(path);
	for (const char *file : kChangeFileLocks)
		if (lock_path == settings_lock_path(file))
			return true;
	return false;
}

}  // namespace

Status take_file_lock(const char *path, int operation, int wait_ms, SettingsLock *lock) noexcept {
	auto take = [&] { return take_file_lock_unsettled(path, operation, wait_ms, lock); };
	try {
		// An account file's writers settle a change left as the account locks' takers do.
		if (const uint32_t mask = account_lock_of(path); mask != 0 && caller_is_root())
			return take_account_file_lock(mask, path, operation, wait_ms, lock, acquire_locks);
		// A writer of a file a pending change names finishes or undoes it first.
		if (operation == LOCK_EX && is_change_file(path))
			return take_settled(take, [&] { lock->release(); });
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return take();
}

// ---- What an earlier build left beside the account files -----------------------------

namespace {

// An earlier build made "<file>.lock" beside the account files as their appenders'
// lock: root's empty file of mode 0600, never a lock of the account tools (theirs
// holds a pid).
bool is_left_lock(const struct stat &st) noexcept {
	return S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_gid == 0 && (st.st_mode & 07777) == 0600 &&
	       st.st_size == 0;
}

// Removes the lock file `name` of `dir` when an earlier build left it and nobody
// holds it: it is taken exclusive without waiting and removed while it is still
// the file at the name. A process of that build at work keeps it; a remover at the
// same time finds it held, or gone, or another file at the name, and leaves that.
void clear_left_lock(int dir, const char *name) noexcept {
	UniqueFd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat st{};
	if (!fd || fstat(fd.get(), &st) != 0 || !is_left_lock(st) || flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
		return;
	struct stat named{};
	if (fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, named) || !is_left_lock(named))
		return;
	if (unlinkat(dir, name, 0) == 0)
		KORA_LOG(LOG_NOTICE, "%s/%s: an empty lock file an earlier build left, which the account tools refuse, removed",
		         kAccountDir, name);
}

}  // namespace

void clear_left_account_locks() noexcept {
	UniqueFd dir(robust_open(kAccountDir, O_RDONLY | O_DIRECTORY));
	struct stat st{};
	if (!dir || fstat(dir.get(), &st) != 0 || !only_root_writes(st))
		return;
	for (const AccountFile &file : kAccountFiles) {
		char name[32];
		std::snprintf(name, sizeof name, "%s.lock", file.name);  // the names are short
		clear_left_lock(dir.get(), name);
	}
}

Status take_change_file_lock(SettingsLock *lock, const char *path) noexcept {
	return take_file_lock(path, LOCK_EX, kSettingsLockWaitMs, lock);
}

}  // namespace kora
