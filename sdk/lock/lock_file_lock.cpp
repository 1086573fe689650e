// lock_file_lock.cpp - takes several lock files at once, in table order, by
// non-blocking flock attempts 50 ms apart until the timeout.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "lock/lock_table.hpp"

namespace {

constexpr long long kTicksPerSecond = 100;  // one tick is 10 ms
constexpr long long kTicksPerAttempt = 5;   // attempts are 50 ms apart

enum class Attempt { kAcquired, kShort, kUpgrade, kNotRootsAlone };

// Opens the lock file `name` of the judged lock directory `dir` for reading as a
// stream: close-on-exec (programs the library starts must not inherit it), never
// through a planted link, never waiting on a FIFO. `st` receives its status.
FILE *open_lock_file(int dir, const char *name, struct stat &st) {
	kora::UniqueFd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (!fd || fstat(fd.get(), &st) != 0)
		return nullptr;
	if (!kora::is_roots_lock_file(st)) {
		errno = EPERM;
		return nullptr;
	}
	FILE *stream = fdopen(fd.get(), "r");
	if (stream != nullptr)
		fd.release();
	return stream;
}

// Whether `name` of `dir` still names the file held (`held`: its status when
// opened; an open file's device and inode never change). A lock file that was
// replaced (the lock check replaces one that others could open) between our open
// and our flock is no lock any more: whoever opens the name now gets the new file.
bool still_at_name(const struct stat &held, int dir, const char *name) {
	struct stat named;
	return fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_dev == named.st_dev &&
	       held.st_ino == named.st_ino;
}

// Takes one entry not held yet; kShort when it cannot be opened or locked now,
// kNotRootsAlone when the file found is not root's alone (to be put right).
// A fresh entry that fails to lock is left open with one hold, so the caller's
// release of the attempt closes it.
Attempt take_fresh(KLIBLOCKENTRY &entry, int dir, int op) {
	struct stat held;
	FILE *stream = open_lock_file(dir, kora::lock_file_name(entry), held);
	if (stream == nullptr)
		return errno == EPERM ? Attempt::kNotRootsAlone : Attempt::kShort;
	entry.pStream = stream;
	entry.cHold = 1;
	if (flock(fileno(stream), op) != 0 || !still_at_name(held, dir, kora::lock_file_name(entry)))
		return Attempt::kShort;
	entry.iOp = op;
	return Attempt::kAcquired;
}

// One pass over the table. `touched` collects the bits whose holds this attempt
// added (to release them on failure), `acquired` the bits now held.
Attempt try_once(uint32_t mask, int dir, int op, uint32_t &touched, uint32_t &acquired) {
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
		Attempt taken = take_fresh(*entry, dir, op);
		if (entry->pStream != nullptr)
			touched |= entry->uMask;
		if (taken == Attempt::kAcquired)
			acquired |= entry->uMask;
		else if (taken == Attempt::kNotRootsAlone || entry->pStream != nullptr)
			return taken;  // locked elsewhere: give the others back now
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
	LockDirRef dir;
	if (Status st = dir.open(); !st.ok())
		return st;
	// Waiting is done here, never inside flock: the attempt is always non-blocking.
	const int op = (request & KLIB_LOCK_OP_MASK) | LOCK_NB;
	const long long limit = static_cast<long long>(timeout) * kTicksPerSecond;
	// A taker that holds no lock yet waits its turn (LockTurns); a nested one must not
	// (it could wait for a writer that waits for what it holds). A reader passes the
	// turns before each attempt; a writer takes them once it has to wait, and holds
	// them while it polls.
	const bool takes_turns = mask != 0 && locks_held() == 0;
	const bool writer = (op & LOCK_EX) != 0;
	LockTurns turns;
	for (long long ticks = 0; ticks <= limit; ticks += kTicksPerAttempt) {
		uint32_t touched = 0;
		uint32_t acquired = 0;
		Attempt attempt = Attempt::kShort;
		if (!takes_turns || (writer && ticks == 0) || turns.take(dir.fd(), mask, op))
			attempt = try_once(mask, dir.fd(), op, touched, acquired);
		if (!writer)
			turns.release();
		if (attempt == Attempt::kNotRootsAlone) {
			// A lock file that is not root's alone: put right, then tried again at once.
			static_cast<void>(release_locks(touched));
			touched = acquired = 0;
			if (Status st = dir.open_again(); !st.ok())
				return st;
			attempt = try_once(mask, dir.fd(), op, touched, acquired);
		}
		if (attempt == Attempt::kAcquired) {
			if (mask != 0)
				dir.keep_while_held();
			return Status::Ok();
		}
		// Gives back what this attempt took; its own failure does not change the
		// outcome, which is the timeout.
		static_cast<void>(release_locks(touched));
		if (attempt == Attempt::kUpgrade || ticks + kTicksPerAttempt > limit)
			break;  // no further attempt: do not sleep for nothing
		if (takes_turns && writer)
			(void)turns.take(dir.fd(), mask, op);  // no new reader gets in while it sleeps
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
