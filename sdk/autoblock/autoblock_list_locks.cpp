// autoblock_list_locks.cpp - the two locks of an auto-block list: the writers' lock,
// which whoever changes the list takes exclusive, and the openers' lock, which
// readers share and which keeps them apart from a writer that changes the list in
// place (autoblock_internal.hpp says who takes which).
//
// Both are root-only lock files that stand for a name (lock/lock_table.hpp,
// take_file_lock): the writers' lock stands for the list itself, as it does for the
// list's other root writers; the openers' lock for "<list>.open", a name no file
// has, so that its lock is a file of its own that no writer replacing the list waits
// on.
//
// The writers' lock is never nested: a writer inside another of its own thread (an
// add, or a walk writing changes back, while the thread holds the list open for
// writing or writes a walk's changes back) would replace the list under it, and the
// outer writer's change would be lost. It cannot wait for its own thread either: it
// is refused at once, as a shared hold asked to become exclusive is.
//
// The openers' lock takes turns (core/settings_file.hpp): readers that keep the list
// open, one overlapping the next, would keep an exclusive opener out past its wait.
// The turn is no file or name of its own, and no add waits at it (no add takes the
// openers' lock). A reader that holds a lock already waits at no turn: the waiting
// writer may wait for what it holds.
#include <syslog.h>

#include <cerrno>
#include <new>
#include <string>

#include "autoblock/autoblock_internal.hpp"
#include "lock/lock_table.hpp"

namespace kora::autoblock {

namespace {

// The name whose lock the list's openers take.
constexpr char kOpenersSuffix[] = ".open";

}  // namespace

Status take_writers_lock(const char *path, SettingsLock *lock) noexcept {
	if (Status st = take_file_lock(path, LOCK_EX, kSettingsLockWaitMs, lock); !st.ok())
		return st;
	if (!lock->nested())
		return Status::Ok();
	lock->release();
	Status refused = Status::Fail(KLIB_ERR_LOCK_TIMEOUT, EDEADLK);
	KORA_LOG(LOG_ERR, "write %s: this thread is writing it already, koraerr=0x%04X", path,
	         static_cast<unsigned>(refused.code()));
	return refused;
}

Status take_openers_lock(const char *path, int operation, SettingsLock *lock) noexcept {
	try {
		const std::string name = std::string(path) + kOpenersSuffix;
		lock->take_turns(operation == LOCK_EX || locks_held() == 0);
		return take_file_lock(name.c_str(), operation, kSettingsLockWaitMs, lock);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
}

}  // namespace kora::autoblock
