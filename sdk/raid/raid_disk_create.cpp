// raid_disk_create.cpp - one member disk of an md array from its directory under
// /sys/block/md<N>/md/: its device name and its state, read from the first line of
// its "state" file (and, for a spare, of its "slot" file).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/export.hpp"
#include "core/fd.hpp"
#include "raid/raid_internal.hpp"

namespace kora::raid {

namespace {

constexpr const char *kNameMark = "dev-";
constexpr size_t kNameSize = 32;   // the member's kernel name with its NUL
constexpr size_t kPathSize = 256;  // "<directory>/state" with its NUL
constexpr int kLineSize = 32;      // the first line of "state" or "slot"

struct MemberFree {
	void operator()(KORARAIDDISK *disk) const noexcept { free(disk); }
};

// The kernel name after the first "dev-" of `dir` into name[kNameSize]. A name that
// does not fit is refused: a kernel never gives one (its names have at most 31
// characters), and a cut name would be another device.
Status member_name(const char *dir, char *name) {
	const char *mark = strstr(dir, kNameMark);
	if (mark == nullptr) {
		KORA_LOG(LOG_DEBUG, "Failed to strstr %s, errno=%s", dir, strerror(ENOENT));
		return Status::Fail(KORA_RAID_ERR_MEMBER_NAME, ENOENT);
	}
	const char *start = mark + strlen(kNameMark);
	size_t len = strlen(start);
	if (len >= kNameSize) {
		KORA_LOG(LOG_DEBUG, "member name of %s is longer than %zu characters", dir, kNameSize - 1);
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL, ENAMETOOLONG);
	}
	memcpy(name, start, len + 1);
	return Status::Ok();
}

// The first line of "<dir>/<file>" into line[kLineSize]; a failure is logged with
// both the file and the directory.
Status read_member_file(const char *dir, const char *file, char *line) {
	char path[kPathSize];
	int n = snprintf(path, sizeof(path), "%s/%s", dir, file);
	Status st = n >= 0 && static_cast<size_t>(n) < sizeof(path)
	                ? read_first_line(path, line, kLineSize)
	                : Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL, ENAMETOOLONG);
	if (!st.ok()) {
		KORA_LOG(LOG_DEBUG, "Failed to get status from %s, errno=0X%X", path, st.code());
		KORA_LOG(LOG_DEBUG, "Failed to get status from %s, errno=0X%X", dir, st.code());
	}
	return st;
}

// The member state: the first of the words found in the state line decides.
Status decide_member_state(const char *dir, const char *state, int32_t *result) {
	if (strstr(state, "faulty") != nullptr) {
		*result = KORA_RAID_DISK_FAULTY;
	} else if (strstr(state, "error") != nullptr) {
		*result = KORA_RAID_DISK_ERROR;
	} else if (strstr(state, "in_sync") != nullptr) {
		*result = KORA_RAID_DISK_IN_SYNC;
	} else if (strstr(state, "spare") != nullptr) {
		char slot[kLineSize];
		if (Status st = read_member_file(dir, "slot", slot); !st.ok())
			return st;
		*result = strstr(slot, "none") != nullptr ? KORA_RAID_DISK_SPARE : KORA_RAID_DISK_SPARE_SLOT;
	} else {
		*result = KORA_RAID_DISK_IN_SYNC;
	}
	return Status::Ok();
}

}  // namespace

Status read_first_line(const char *path, char *buf, int size) noexcept {
	if (path == nullptr || buf == nullptr || size <= 0) {
		KORA_LOG(LOG_DEBUG, "parameter error");
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	buf[0] = '\0';
	UniqueFile file(robust_fopen(path, "r"));
	if (!file) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG(LOG_DEBUG, "Failed to fopen %s, errno=%s", path, st.error_text());
		return st;
	}
	errno = 0;
	if (fgets(buf, size, file.get()) == nullptr) {
		Status st = Status::Fail(KLIB_ERR_READ, ferror(file.get()) ? errno : 0);
		buf[0] = '\0';
		KORA_LOG(LOG_DEBUG, "Failed to fgets %s, errno=%s", path, st.error_text());
		return st;
	}
	return Status::Ok();
}

Status create_disk(const char *dir, KORARAIDDISK **disk) noexcept {
	if (dir == nullptr || disk == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	std::unique_ptr<KORARAIDDISK, MemberFree> member(
	    static_cast<KORARAIDDISK *>(calloc(1, sizeof(KORARAIDDISK))));
	if (!member)
		return Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
	char name[kNameSize];
	if (Status st = member_name(dir, name); !st.ok()) {
		KORA_LOG(LOG_DEBUG, "Failed to get path from %s ,errno=0X%X", dir, st.code());
		return st;
	}
	snprintf(member->szDev, sizeof(member->szDev), "/dev/%s", name);  // 5 + 31 fit
	char state[kLineSize];
	Status st = read_member_file(dir, "state", state);
	if (st.ok())
		st = decide_member_state(dir, state, &member->iState);
	if (!st.ok())
		return st;
	*disk = member.release();
	return Status::Ok();
}

}  // namespace kora::raid

extern "C" {

KORA_EXPORT int KORARaidIReadFirstLine(const char *szPath, char *szBuf, int cbBuf) {
	kora::Status st = kora::raid::read_first_line(szPath, szBuf, cbBuf);
	return st.ok() ? 0 : KORA_FAIL(st);
}

KORA_EXPORT int KORARaidDiskCreate(const char *szDir, PKORARAIDDISK *ppDisk) {
	kora::Status st = kora::raid::create_disk(szDir, ppDisk);
	return st.ok() ? 0 : KORA_FAIL(st);
}

}  // extern "C"
