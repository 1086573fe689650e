// raid_ioctl_info.cpp - KORARaidIoctlInfo: the kernel's information record of an md
// array (GET_ARRAY_INFO); the md control step the module's three queries share.
#include <linux/major.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "core/export.hpp"
#include "raid/raid_internal.hpp"

namespace kora::raid {

Status md_control(int fd, unsigned long request, void *arg, const char *what) noexcept {
	if (ioctl(fd, request, arg) == 0)
		return Status::Ok();
	Status st = Status::FromErrno(KLIB_ERR_SYSTEM);
	if (st.sys_errno() == ENODEV)  // the array is not running: a state, not a fault
		return Status::Fail(KLIB_ERR_NOT_PRESENT, ENODEV);
	KORA_LOG(LOG_DEBUG, "Failed to ioctl for %s, errno=%s", what, st.error_text());
	return st;
}

Status read_array_info(int fd, mdu_array_info_t *info) noexcept {
	if (info == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return md_control(fd, GET_ARRAY_INFO, info, "raid status");
}

}  // namespace kora::raid

extern "C" KORA_EXPORT int KORARaidIoctlInfo(int fd, mdu_array_info_t *pInfo) {
	kora::Status st = kora::raid::read_array_info(fd, pInfo);
	return st.ok() ? 0 : KORA_FAIL(st);
}
