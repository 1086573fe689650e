// mtd_device.cpp - steps shared by the flash device functions.
//
// The descriptors are closed by their owners without checking: these functions
// only issue controls, and the MTD driver's close has nothing to report.
#include "mtd/mtd_device.hpp"

#include <fcntl.h>
#include <syslog.h>

#include "platform/mtd_control.h"

namespace kora::mtd {

Status open_device(const char *path, int flags, UniqueFd *fd) {
	*fd = UniqueFd(robust_open(path, flags));
	return *fd ? Status::Ok() : Status::FromErrno(KLIB_ERR_OPEN);
}

Status control(int fd, unsigned long request, void *arg) {
	if (KORAPlatformMtdControl(fd, request, arg) < 0)
		return Status::FromErrno(KLIB_ERR_SYSTEM);
	return Status::Ok();
}

bool open_for_control(const char *path, UniqueFd *fd, Caller caller) {
	Status st = open_device(path, O_RDWR, fd);
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE_AT(caller.function, caller.line),
		              "fail to open mtd device %s, errno = %d", path, st.sys_errno());
	return st.ok();
}

bool control_whole_device(const char *path, unsigned long request, const char *verb,
                          Caller caller) {
	UniqueFd fd;
	if (!open_for_control(path, &fd, caller))
		return false;
	mtd_info_user info{};
	if (Status st = control(fd.get(), MEMGETINFO, &info); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE_AT(caller.function, caller.line),
		              "Could not get MTD device info for %s, errno = %d", path, st.sys_errno());
		return false;
	}
	erase_info_user whole{0, info.size};
	if (Status st = control(fd.get(), request, &whole); !st.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "Could not %s MTD device: %s, errno = %d\n", verb, path, st.sys_errno());
		return false;
	}
	return true;
}

}  // namespace kora::mtd
