// raid_info_get.cpp - KORARaidInfoGet: one md array read into one record (level,
// sizes, members, resync state, overall status); KORARaidInfoFree.
#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "raid/raid_internal.hpp"

namespace {

using kora::Status;

struct InfoFree {
	void operator()(KORARAIDINFO *info) const noexcept { KORARaidInfoFree(info); }
};
using InfoOwner = std::unique_ptr<KORARAIDINFO, InfoFree>;

// The record's level code for the kernel's level.
int32_t level_code(int kernel_level) {
	switch (kernel_level) {
	case -1: return KORA_RAID_LEVEL_LINEAR;
	case 0: return KORA_RAID_LEVEL_0;
	case 1: return KORA_RAID_LEVEL_1;
	case 5: return KORA_RAID_LEVEL_5;
	case 6: return KORA_RAID_LEVEL_6;
	default:
		KORA_LOG(LOG_DEBUG, "Not supported RAID level: %d", kernel_level);
		return KORA_RAID_LEVEL_UNSUPPORTED;
	}
}

// The letter index of a list headed by "/dev/sd" and exactly two letters
// ("/dev/sdba" gives 1), else -1.
int32_t first_disk_of(const KORARAIDDISK *head) {
	constexpr const char *kPrefix = "/dev/sd";
	constexpr size_t kPrefixLen = 7;
	if (head == nullptr || strncmp(head->szDev, kPrefix, kPrefixLen) != 0)
		return -1;
	const char *rest = head->szDev + kPrefixLen;
	if (strlen(rest) != 2 || !isalpha(static_cast<unsigned char>(rest[0])) ||
	    !isalpha(static_cast<unsigned char>(rest[1])))
		return -1;
	return rest[0] - 'a';
}

// Steps 5 to 9 of a read, on the open device: everything after the array query.
Status fill_record(int fd, const mdu_array_info_t &array, KORARAIDINFO *info) {
	info->iLevel = level_code(array.level);
	info->cbArraySize = static_cast<int64_t>(array.size) * 1024;
	info->nRaidDisk = array.raid_disks;
	if (Status st = kora::raid::read_device_size(fd, &info->cbDevSize); !st.ok()) {
		KORA_LOG(LOG_DEBUG, "Failed to ioctl for raid size, errno=0X%X", st.code());
		return st;
	}
	kora::raid::DiskList members;
	if (Status st = kora::raid::read_disk_list(info->szPath, &members); !st.ok()) {
		KORA_LOG(LOG_DEBUG, "Failed to get disk list for /dev/md%d, errno=0X%X", info->iMd, st.code());
		return st;
	}
	info->pDiskList = members.release();
	info->iFirstDisk = first_disk_of(info->pDiskList);
	if (Status st = kora::raid::read_rebuild_status(fd, &info->stRebuild); !st.ok()) {
		KORA_LOG(LOG_DEBUG, "Failed to get sync status of /dev/md%d, errno=0X%X", info->iMd, st.code());
		return st;
	}
	int status = 0;
	if (Status st = kora::raid::decide_status(&array, info->pDiskList, &status); !st.ok()) {
		KORA_LOG(LOG_DEBUG, "Failed to decide raid status for /dev/md%d, errno=0X%X", info->iMd, st.code());
		return st;
	}
	info->iStatus = status;
	return Status::Ok();
}

// A new zero-filled record for the path, or a failure (bad path, no memory).
Status new_record(const char *path, InfoOwner *record) {
	int md = 0;
	if (!kora::raid::parse_md_number(path, &md) || strlen(path) >= sizeof(KORARAIDINFO::szPath)) {
		// A path cut to the record's 127 characters would name another file.
		KORA_LOG(LOG_DEBUG, "invalide path %s, errno=%s", path, strerror(EINVAL));
		return Status::Fail(KORA_RAID_ERR_PATH, EINVAL);
	}
	record->reset(static_cast<KORARAIDINFO *>(calloc(1, sizeof(KORARAIDINFO))));
	if (!*record) {
		Status st = Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
		KORA_LOG(LOG_DEBUG, "Failed to calloc, errno=%s", st.error_text());
		return st;
	}
	(*record)->iMd = md;
	(*record)->iFirstDisk = -1;
	strcpy((*record)->szPath, path);  // fits: checked above
	return Status::Ok();
}

// 1 and the record, 0 (not running), or -1; records the failure.
int read_array(const char *path, PKORARAIDINFO *out) {
	InfoOwner record;
	if (Status st = new_record(path, &record); !st.ok())
		return KORA_FAIL(st);
	kora::UniqueFd fd(kora::robust_open(record->szPath, O_RDONLY));
	if (!fd) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG(LOG_DEBUG, "Failed to open %s, errno=%s", record->szPath, st.error_text());
		return KORA_FAIL(st);
	}
	mdu_array_info_t array{};
	if (Status st = kora::raid::read_array_info(fd.get(), &array); !st.ok()) {
		if (st.code() == KLIB_ERR_NOT_PRESENT) {
			KORA_RECORD(st);
			return 0;  // not running: no record
		}
		KORA_LOG(LOG_DEBUG, "Failed to ioctl for raid status, errno=0X%X", st.code());
		return KORA_FAIL(st);
	}
	if (Status st = fill_record(fd.get(), array, record.get()); !st.ok())
		return KORA_FAIL(st);
	*out = record.release();
	return 1;
}

}  // namespace

extern "C" {

KORA_EXPORT int KORARaidInfoGet(const char *szPath, PKORARAIDINFO *ppInfo) {
	if (szPath == nullptr || ppInfo == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	return read_array(szPath, ppInfo);
}

KORA_EXPORT void KORARaidInfoFree(PKORARAIDINFO pInfo) {
	if (pInfo == nullptr)
		return;
	KORARaidDiskListFree(pInfo->pDiskList);
	free(pInfo);
}

}  // extern "C"
