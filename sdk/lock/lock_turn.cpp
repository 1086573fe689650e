// lock_turn.cpp - the turns that keep readers from starving a writer of the table's
// locks (see lock_table.hpp, LockTurns).
//
// flock grants a shared lock whenever no exclusive one is held, however long an
// exclusive taker has been polling: readers that keep taking a lock shared, one
// overlapping the next, keep a writer out past its timeout. So each table lock has a
// turn beside it, "turn.<lock file>" in /tmp/lock: a writer holds the turns of its
// locks exclusive while it polls for them, and a reader passes the turns of its
// locks (takes them shared, for its attempt only) before it takes them. Once a
// writer holds a turn no new reader gets in; the readers inside leave and the writer
// takes the lock within its timeout.
//
// Only a taker that holds no lock yet waits at a turn: a reader inside that takes
// one more lock (a nested take) must not wait for a writer that waits for it.
//
// The turns are root's 0600 files in the judged lock directory, taken as a cache's
// build lock is (SettingsLock::try_at: a file at the name that is not root's alone
// is replaced, never used), always without waiting: the waiting is the caller's
// 50 ms polling. No other program reads these names.
#include <sys/file.h>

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

}  // namespace

bool LockTurns::take(int dir, uint32_t mask, int operation) noexcept {
	bool all = true;
	size_t i = 0;
	for (const KLIBLOCKENTRY *entry = lock_table(); entry->uMask != 0 && i < kLockTableEntries; ++entry, ++i) {
		if ((entry->uMask & mask) == 0 || turns_[i].held())
			continue;
		char name[64];
		if (!turn_name(*entry, name))
			continue;  // no turn: the lock is taken as flock grants it
		// A turn that cannot be had for another reason than a holder (a lock directory
		// gone read-only ...) is no reason to refuse the lock itself.
		Status st = turns_[i].try_at(dir, kLockDir, name, (operation & (LOCK_SH | LOCK_EX)) | LOCK_NB);
		if (!st.ok() && st.code() == KLIB_ERR_LOCK_TIMEOUT && st.sys_errno() == EWOULDBLOCK) {
			all = false;
			break;  // in table order, as the locks: the rest on the next attempt
		}
	}
	return all;
}

void LockTurns::release() noexcept {
	for (SettingsLock &turn : turns_)
		turn.release();
}

}  // namespace kora
