// lock_turn.cpp - the turns that keep readers from starving a writer of the table's
// locks (see lock_table.hpp, LockTurns).
//
// flock grants a shared lock whenever no exclusive one is held, however long an
// exclusive taker has been polling: readers that keep taking a lock shared, one
// overlapping the next, keep a writer out past its timeout. So each table lock has a
// turn beside it, "turn.<lock file>" in /tmp/lock: a writer that has to wait (its
// first attempt failed) holds the turns of its locks exclusive while it polls for
// them, and a reader passes the turns of its locks (takes them shared, for its
// attempt only) before it takes them. Once a writer holds a turn no new reader gets
// in; the readers inside leave and the writer takes the lock within its timeout.
//
// Only a taker that holds no lock yet waits at a turn: a reader inside that takes
// one more lock (a nested take) must not wait for a writer that waits for it.
//
// The turns are root's 0600 files in the judged lock directory, judged as the table's
// lock files are (is_roots_lock_file); one that is missing, or not root's alone, is
// made or replaced as a cache's build lock is (open_roots_lock_file). A turn only
// orders takers, it excludes nobody: a turn file replaced while held costs a writer
// its place, never two holders of a lock. Turns are always tried without waiting:
// the waiting is the caller's 50 ms polling. No other program reads these names.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "lock/lock_table.hpp"

namespace kora {

namespace {

// "turn.lock_pw" for lock_pw; false when the name does not fit.
bool turn_name(const KLIBLOCKENTRY &entry, char (&name)[64]) noexcept {
	const int n = std::snprintf(name, sizeof name, "turn.%s", lock_file_name(entry));
	return n > 0 && static_cast<size_t>(n) < sizeof name;
}

// The turn `name` of `dir`, opened for reading: as it stands when it is root's alone
// (the common case, one open), else made or put right first. Empty when it cannot be
// had (logged by the maker).
UniqueFd open_turn(int dir, const char *name) noexcept {
	UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat st{};
	if (fd && ::fstat(fd.get(), &st) == 0 && is_roots_lock_file(st))
		return fd;
	fd = UniqueFd();
	(void)open_roots_lock_file(dir, kLockDir, name, &fd, &st);
	return fd;
}

}  // namespace

bool LockTurns::take(int dir, uint32_t mask, int operation) noexcept {
	const int kind = (operation & (LOCK_SH | LOCK_EX)) | LOCK_NB;
	size_t i = 0;
	for (const KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0 && i < kLockTableEntries; ++entry, ++i) {
		if ((entry->uMask & mask) == 0 || turns_[i])
			continue;
		char name[64];
		if (!turn_name(*entry, name))
			continue;  // no turn: the lock is taken as flock grants it
		UniqueFd turn = open_turn(dir, name);
		if (!turn)
			continue;  // likewise: a turn that cannot be had is no reason to refuse the lock
		int taken;
		do {
			taken = ::flock(turn.get(), kind);
		} while (taken != 0 && errno == EINTR);
		if (taken != 0 && errno == EWOULDBLOCK)
			return false;  // in table order, as the locks: the rest on the next attempt
		if (taken == 0)
			turns_[i] = std::move(turn);
	}
	return true;
}

void LockTurns::release() noexcept {
	for (UniqueFd &turn : turns_)
		(void)turn.close();  // drops its flock
}

}  // namespace kora
