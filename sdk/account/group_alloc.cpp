// group_alloc.cpp - KORAGroupAlloc2 and KORAGroupAllocFromLine: a group record in one
// heap block (header, member pointer array, name, members).
#include <cstring>
#include <vector>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"

namespace kora::account {

// The block: the header, one pointer per member and the terminating NULL, the name
// and the members with their NULs; sizes from sizeof, not from a 32-bit layout.
Status alloc_group(KORAGROUP **ppGroup, const char *name, int gid, char *const *members) {
	if (ppGroup == nullptr || name == nullptr || members == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	std::vector<const char *> kept;
	// The size counts the header, the NULL that ends the member array, and the name with its NUL;
	// for "staff" with no kept members and 8-byte pointers, that is sizeof(KORAGROUP) + 8 + 6.
	size_t need = sizeof(KORAGROUP) + sizeof(char *) + std::strlen(name) + 1;
	try {
		const int cb_old = *ppGroup != nullptr ? (*ppGroup)->cbAlloc : 0;
		// The copies below write into the old block, so a name or member that points into it could
		// be overwritten before it is read; such input is refused.
		if (inside_block(*ppGroup, cb_old, name))
			return Status::Fail(KLIB_ERR_BAD_PARAMETER);
		for (char *const *member = members; *member != nullptr; ++member) {
			if (inside_block(*ppGroup, cb_old, *member))
				return Status::Fail(KLIB_ERR_BAD_PARAMETER);
			// Empty members and "nobody" are dropped and take no slot, so the member array holds
			// only the kept entries.
			if ((*member)[0] == '\0' || std::strcmp(*member, "nobody") == 0)
				continue;
			kept.push_back(*member);
			need += sizeof(char *) + std::strlen(*member) + 1;
		}
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	void *block = *ppGroup;
	int cb = block != nullptr ? (*ppGroup)->cbAlloc : 0;
	// cbAlloc is an int, so a size above INT32_MAX is refused rather than truncated.
	Status grown = need > INT32_MAX ? Status::Fail(KLIB_ERR_BAD_PARAMETER)
	                                : bdb::grow_pair(&block, &cb, static_cast<int>(need));
	if (!grown.ok()) {
		*ppGroup = static_cast<KORAGROUP *>(block);
		KORA_LOG_ERR("KORACheckAndRealloc failed. koraerr=0x%04X", static_cast<unsigned>(grown.code()));
		return grown;
	}
	auto *group = static_cast<KORAGROUP *>(block);
	// The pointer array sits right after the header, and the strings start after its NULL slot.
	auto **pointers = reinterpret_cast<char **>(group + 1);
	char *next = reinterpret_cast<char *>(pointers + kept.size() + 1);
	group->szName = static_cast<char *>(std::memcpy(next, name, std::strlen(name) + 1));
	next += std::strlen(name) + 1;
	for (size_t i = 0; i < kept.size(); ++i) {
		size_t length = std::strlen(kept[i]) + 1;
		pointers[i] = static_cast<char *>(std::memcpy(next, kept[i], length));
		next += length;
	}
	pointers[kept.size()] = nullptr;
	group->gid = gid;
	group->rgszMember = pointers;
	group->iType = account_kind(name);
	// cbAlloc records the grown size, which a later call reads as cb_old when it reuses this
	// block.
	group->cbAlloc = cb;
	*ppGroup = group;
	return Status::Ok();
}

}  // namespace kora::account

extern "C" KORA_EXPORT int KORAGroupAlloc2(KORAGROUP **ppGroup, const char *szName, int gid,
                                           char *const *rgszMember) {
	return kora::c_boundary(-1, [&]() -> int {
		kora::Status st = kora::account::alloc_group(ppGroup, szName, gid, rgszMember);
		return st.ok() ? 0 : KORA_FAIL(st);
	});
}

extern "C" KORA_EXPORT KORAGROUP *KORAGroupAllocFromLine(const char *szLine) {
	return kora::c_boundary(static_cast<KORAGROUP *>(nullptr), [&]() -> KORAGROUP * {
		if (szLine == nullptr) {
			KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
			return nullptr;
		}
		KORAGROUP *group = nullptr;
		kora::Status st = kora::account::unpack_group(szLine, &group);
		if (!st.ok()) {
			// A partly built group is freed before the error is recorded, so a failed call returns
			// null and leaves nothing allocated.
			kora::account::free_group(group);
			KORA_RECORD(st);
			return nullptr;
		}
		return group;
	});
}
