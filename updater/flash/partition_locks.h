/*
 * partition_locks.h - write protection of the whole flash layout at once, and the
 * protection of one device. The update run calls none of the first three: the
 * writing unlocks each partition it writes and leaves it unlocked; a rollback and
 * a restore lock again what was write-protected before the run unlocked it.
 */
#ifndef KORA_UPDATER_FLASH_PARTITION_LOCKS_H
#define KORA_UPDATER_FLASH_PARTITION_LOCKS_H

/*
 * Locks (fLock 1) or unlocks (any other value) every device of gDevTable except
 * those of "RedBoot Config" and "FIS Directory". 0, or -1 at the first device that
 * refuses (logged; the devices before it stay changed).
 */
int UPDTLockAll(int fLock);
/* UPDTLockAll(0). */
int UPDTUnlockAllPartitions(void);
/* UPDTLockAll(1). */
int UPDTLockAllPartitions(void);

#ifdef __cplusplus
namespace kora::updater {

/*
 * Whether the whole device is write-protected (MEMISLOCKED over its size): 1 when
 * a block of it is, 0 when none is, -1 when that cannot be told.
 */
int partition_lock_state(const char *device) noexcept;

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_FLASH_PARTITION_LOCKS_H */
