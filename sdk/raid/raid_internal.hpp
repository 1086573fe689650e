// raid_internal.hpp - what the RAID status module's files share (its diagnostics
// are KORA_LOG(LOG_DEBUG, ...)): owners of the records it hands out, the md path
// parser, and the steps behind the exported functions. Each step returns a Status; the exported function
// that the caller called records it once.
#pragma once

#include <syslog.h>

#include <memory>

#include "core/status.hpp"
#include "kora/raid.h"

namespace kora::raid {

struct DiskListFree {
	void operator()(KORARAIDDISK *list) const noexcept { KORARaidDiskListFree(list); }
};
// A member list owned until it is handed to the caller (release()).
using DiskList = std::unique_ptr<KORARAIDDISK, DiskListFree>;

// The N of "/dev/md<N>" (read as "%d" reads it); false when the path does not
// start that way.
bool parse_md_number(const char *path, int *number) noexcept;

// Issues md control `request` with `arg` on fd: KLIB_ERR_NOT_PRESENT for ENODEV (the
// array is not running: a state, no message), else KLIB_ERR_SYSTEM, logged as
// "Failed to ioctl for <what>".
Status md_control(int fd, unsigned long request, void *arg, const char *what) noexcept;
// GET_ARRAY_INFO; KLIB_ERR_NOT_PRESENT for ENODEV (no message), else KLIB_ERR_SYSTEM.
Status read_array_info(int fd, mdu_array_info_t *info) noexcept;
// BLKGETSIZE64 into *size (0 first); KLIB_ERR_NOT_PRESENT or KLIB_ERR_SYSTEM.
Status read_device_size(int fd, uint64_t *size) noexcept;
// The resync control, decoded into *rebuild (cleared first).
Status read_rebuild_status(int fd, KORARAIDREBUILD *rebuild) noexcept;
// The first line of `path` into buf (cut to size - 1 characters).
Status read_first_line(const char *path, char *buf, int size) noexcept;
// One member from its directory.
Status create_disk(const char *dir, KORARAIDDISK **disk) noexcept;
// The members of the array at `path`, last-sorting directory first.
Status read_disk_list(const char *path, DiskList *list) noexcept;
// The overall status; KLIB_ERR_BAD_PARAMETER for a NULL record or status.
Status decide_status(const mdu_array_info_t *info, const KORARAIDDISK *list, int *status) noexcept;

}  // namespace kora::raid
