// lock_change.cpp - the locks of the files a change of several files may name, taken
// only once no change a killed process left is pending (see lock_table.hpp).
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <iterator>

#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "lock/lock_table.hpp"

namespace kora {

namespace {

constexpr uint32_t kAccountLocks = LOCK_PW | LOCK_GR | LOCK_SMB;

// Whether `request` takes an account lock to write.
bool writes_account_files(int request) noexcept {
	return (request & (LOCK_SH | LOCK_EX | LOCK_UN)) == LOCK_EX && (static_cast<uint32_t>(request) & kAccountLocks) != 0;
}

// Settles the record under every lock a change's files have.
Status settle_locked() noexcept {
	if (Status st = take_locks(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT); !st.ok())
		return st;
	Status st;
	{
		SettingsLock file_locks[std::size(kChangeFileLocks)];
		for (size_t i = 0; i < std::size(kChangeFileLocks) && st.ok(); ++i)
			st = take_file_lock_unsettled(kChangeFileLocks[i], LOCK_EX, kSettingsLockWaitMs, &file_locks[i]);
		if (st.ok())
			st = recover_file_change();
	}
	(void)release_locks(kAccountLocks);
	return st;
}

}  // namespace

bool change_left_to_settle() noexcept {
	return ::geteuid() == 0 && current_file_change() == nullptr && file_change_left();
}

Status settle_left_change() noexcept {
	// A nested caller's outer take settled; settling now would take the locks out of
	// their order.
	if (locks_held() != 0 || !change_left_to_settle())
		return Status::Ok();
	Status st = settle_locked();
	if (!st.ok())
		KORA_LOG_ERR("finishing an interrupted change of files failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

Status acquire_locks(int request, int timeout) noexcept {
	if (!writes_account_files(request))
		return take_locks(request, timeout);
	const uint32_t mask = static_cast<uint32_t>(request) & ~uint32_t{KLIB_LOCK_OP_MASK};
	return take_settled([&] { return take_locks(request, timeout); }, [&] { (void)release_locks(mask); });
}

}  // namespace kora
