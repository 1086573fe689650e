// lock_hold.cpp - LockHold: the locks one call takes and releases on every exit.
#include "lock/lock_table.hpp"

namespace kora {

Status LockHold::take(int request, int timeout) noexcept {
	if (mask_ != 0)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);  // one hold per call
	if (!acquire_locks(request, timeout).ok())
		return Status::Fail(KLIB_ERR_LOCK_TIMEOUT);
	mask_ = static_cast<uint32_t>(request) & ~uint32_t{KLIB_LOCK_OP_MASK};
	return Status::Ok();
}

Status LockHold::release() noexcept {
	if (mask_ == 0)
		return Status::Ok();
	const uint32_t mask = mask_;
	mask_ = 0;
	return release_locks(mask).ok() ? Status::Ok() : Status::Fail(KLIB_ERR_UNLOCK);
}

}  // namespace kora
