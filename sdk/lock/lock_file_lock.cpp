// lock_file_lock.cpp - takes several lock files at once, in table order, by
// non-blocking flock attempts 50 ms apart until the timeout.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "lock/lock_table.hpp"

namespace {

constexpr long long kTicksPerSecond = 100;  // one tick is 10 ms
constexpr long long kTicksPerAttempt = 5;   // attempts are 50 ms apart

enum class Attempt { kAcquired, kShort, kUpgrade };

// Opens a lock file for reading as a stream: close-on-exec (programs the library
// starts must not inherit it), never through a planted link, only a regular file.
// `st` receives its status.
FILE *open_lock_file(const char *path, struct stat &st) {
	kora::UniqueFd fd(kora::robust_open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
		return nullptr;
	FILE *stream = fdopen(fd.get(), "r");
	if (stream != nullptr)
		fd.release();
	return stream;
}

// Whether `path` still names the file held (`held`: its status when opened; an open
// file's device and inode never change). A lock file that was replaced (the lock
// check replaces one that others could open) between our open and our flock is no
// lock any more: whoever opens the path now gets the new file.
bool still_at_path(const struct stat &held, const char *path) {
	struct stat named;
	return lstat(path, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Takes one entry not held yet; false when it cannot be opened or locked now.
// A fresh entry that fails to lock is left open with one hold, so the caller's
// release of the attempt closes it.
bool take_fresh(KLIBLOCKENTRY &entry, int op) {
	struct stat held;
	FILE *stream = open_lock_file(entry.szPath, held);
	if (stream == nullptr)
		return false;
	entry.pStream = stream;
	entry.cHold = 1;
	if (flock(fileno(stream), op) != 0 || !still_at_path(held, entry.szPath))
		return false;
	entry.iOp = op;
	return true;
}

// One pass over the table. `touched` collects the bits whose holds this attempt
// added (to release them on failure), `acquired` the bits now held.
Attempt try_once(uint32_t mask, int op, uint32_t &touched, uint32_t &acquired) {
	for (KLIBLOCKENTRY *entry = kora::lock_table(); entry->uMask != 0; ++entry) {
		if ((entry->uMask & mask) == 0)
			continue;
		if (entry->pStream != nullptr) {
			// Our own shared hold cannot become exclusive: flock would convert it
			// (dropping it for a moment), so refuse instead of retrying.
			if ((entry->iOp & LOCK_SH) != 0 && (op & LOCK_EX) != 0)
				return Attempt::kUpgrade;
			++entry->cHold;
			touched |= entry->uMask;
			acquired |= entry->uMask;
			continue;
		}
		bool locked = take_fresh(*entry, op);
		if (entry->pStream != nullptr)
			touched |= entry->uMask;
		if (locked)
			acquired |= entry->uMask;
		else if (entry->pStream != nullptr)
			return Attempt::kShort;  // locked elsewhere: give the others back now
	}
	return acquired == mask ? Attempt::kAcquired : Attempt::kShort;
}

// Whether the request's operation takes a lock: shared or exclusive, one of them.
// LOCK_UN would "succeed" holding nothing, and a caller would then change the
// files the lock guards unguarded.
bool takes_a_lock(int request) {
	int kind = request & (LOCK_SH | LOCK_EX | LOCK_UN);
	return kind == LOCK_SH || kind == LOCK_EX;
}

// Sleeps one polling interval; a signal does not shorten it.
void sleep_interval() {
	struct timespec left = {0, 50 * 1000 * 1000};
	while (nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}

}  // namespace

namespace kora {

Status take_locks(int request, int timeout) noexcept {
	const uint32_t mask = static_cast<uint32_t>(request) & ~uint32_t{KLIB_LOCK_OP_MASK};
	if (mask != 0 && !takes_a_lock(request))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (!caller_is_root())  // the lock files are root's alone: nothing to try
		return mask == 0 ? Status::Ok() : Status::Fail(KLIB_ERR_PERMISSION, EPERM);
	if (Status st = check_lock_dir_as_root(); !st.ok())
		return st;
	// Waiting is done here, never inside flock: the attempt is always non-blocking.
	const int op = (request & KLIB_LOCK_OP_MASK) | LOCK_NB;
	const long long limit = static_cast<long long>(timeout) * kTicksPerSecond;
	for (long long ticks = 0; ticks <= limit; ticks += kTicksPerAttempt) {
		uint32_t touched = 0;
		uint32_t acquired = 0;
		Attempt attempt = try_once(mask, op, touched, acquired);
		if (attempt == Attempt::kAcquired)
			return Status::Ok();
		// Gives back what this attempt took; its own failure does not change the
		// outcome, which is the timeout.
		static_cast<void>(release_locks(touched));
		if (attempt == Attempt::kUpgrade || ticks + kTicksPerAttempt > limit)
			break;  // no further attempt: do not sleep for nothing
		sleep_interval();
	}
	return Status::Fail(KLIB_ERR_LOCK_TIMEOUT);
}

}  // namespace kora

extern "C" KORA_EXPORT int ErrKLIBFileLock(int iRequest, int iTimeout) {
	if (kora::Status st = kora::acquire_locks(iRequest, iTimeout); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
