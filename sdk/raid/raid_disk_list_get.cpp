// raid_disk_list_get.cpp - KORARaidDiskListGet: the member disks of an md array, one
// per directory "/sys/block/md<N>/md/dev-*" that the kernel publishes.
#include <glob.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/export.hpp"
#include "raid/raid_internal.hpp"

namespace kora::raid {

namespace {

constexpr const char *kMdPathFormat = "/dev/md%d";
constexpr const char *kMemberPattern = "/sys/block/md%d/md/dev-*";

// Frees the matches of a glob on every path.
struct GlobResult {
	glob_t matches{};
	~GlobResult() { globfree(&matches); }
};

}  // namespace

bool parse_md_number(const char *path, int *number) noexcept {
	return sscanf(path, kMdPathFormat, number) == 1;
}

Status read_disk_list(const char *path, DiskList *list) noexcept {
	int md = 0;
	if (!parse_md_number(path, &md)) {
		KORA_LOG(LOG_DEBUG, "invalide path %s, errno=%s", path, strerror(EINVAL));
		return Status::Fail(KORA_RAID_ERR_PATH, EINVAL);
	}
	char pattern[128];
	snprintf(pattern, sizeof(pattern), kMemberPattern, md);  // an int always fits
	GlobResult found;
	errno = 0;
	int r = glob(pattern, 0, nullptr, &found.matches);
	if (r == GLOB_NOMATCH)
		return Status::Ok();  // no member directories: an empty list
	if (r != 0) {
		Status st = Status::Fail(KLIB_ERR_SYSTEM, r == GLOB_NOSPACE ? ENOMEM : errno);
		KORA_LOG(LOG_DEBUG, "failed to glob '%s', errno=%s", pattern, st.error_text());
		return st;
	}
	for (size_t i = 0; i < found.matches.gl_pathc; ++i) {
		const char *dir = found.matches.gl_pathv[i];
		KORARAIDDISK *disk = nullptr;
		if (Status st = create_disk(dir, &disk); !st.ok()) {
			KORA_LOG(LOG_DEBUG, "Failed to create disk info from %s ,errno=0X%X", dir, st.code());
			return st;  // the members made so far go with *list's owner
		}
		KORARAIDDISK *head = list->release();
		(void)KORARaidDiskListPush(&head, disk);  // neither is NULL
		list->reset(head);
	}
	return Status::Ok();
}

}  // namespace kora::raid

extern "C" KORA_EXPORT int KORARaidDiskListGet(const char *szPath, PKORARAIDDISK *ppList) {
	if (szPath == nullptr || ppList == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::raid::DiskList list;
	kora::Status st = kora::raid::read_disk_list(szPath, &list);
	if (!st.ok())
		return KORA_FAIL(st);
	*ppList = list.release();
	return 0;
}
