// lock_file_unlock.cpp - drops holds of lock files; the last hold of a lock
// unlocks it and closes its file.
#include <sys/file.h>

#include <cstdio>

#include "core/export.hpp"
#include "core/report.hpp"
#include "lock/lock_table.hpp"

namespace {

// Drops one hold of a held entry: 0, or -1 when the unlock or the close failed.
// The entry is closed and forgotten even when flock refuses to unlock.
int drop_hold(KLIBLOCKENTRY &entry) {
	if (entry.cHold > 1) {
		--entry.cHold;
		return 0;
	}
	int result = 0;
	if (flock(fileno(entry.pStream), LOCK_UN) != 0) {
		KORA_SET_ERROR(KLIB_ERR_UNLOCK);
		result = -1;
	}
	if (fclose(entry.pStream) != 0)
		result = -1;
	entry.pStream = nullptr;
	entry.cHold = 0;
	return result;
}

}  // namespace

extern "C" {

KORA_EXPORT int KLIBFileUnlock(int iMask) {
	const auto mask = static_cast<uint32_t>(iMask);
	int result = 0;
	for (KLIBLOCKENTRY *entry = kora::lock_table(); entry->uMask != 0; ++entry) {
		if ((entry->uMask & mask) == 0 || entry->pStream == nullptr)
			continue;  // not asked for, or not held: nothing to release
		if (drop_hold(*entry) != 0)
			result = -1;
	}
	return result;
}

}  // extern "C"
