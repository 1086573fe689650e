// groupset_internal.hpp - the group setter, the member lister and the share lists a
// group rename changes, as the functions of this area call each other.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/status.hpp"
#include "kora/group.h"
#include "kora/list.h"
#include "kora/share.h"
#include "share/share_internal.hpp"

namespace kora::groupset {

// A group record the area made or read, freed by its owner.
struct FreeGroup {
	void operator()(KORAGROUP *group) const noexcept { account::free_group(group); }
};
using GroupRecord = std::unique_ptr<KORAGROUP, FreeGroup>;

// KORAGroupSet's work, under the account locks it takes (nested in the caller's).
Status set_group(const char *old_name, KORAGROUP *group);

// The live share cache (share_internal.hpp), opened before a rename changes the group.
using share::ShareCache;
using share::open_share_cache;

// The entries "@old_name" of every share's lists become "@new_name" and smb.conf is
// written (step two of a group rename). Call with LOCK_SMB held exclusive.
Status rename_in_shares(KORASHAREDB *shares, const std::string &old_name, const char *new_name);

// The members KORAGroupListMember pushes, in its order: KORA_GROUP_ERR_NOT_FOUND
// for no such group.
Status member_names(const char *name, std::vector<std::string> *names);
// KORASmmspGroupSet's work: the member of smmsp added, renamed or removed
// (KORA_SMMSP_*), stored through the group setter under the account locks (nested in
// the caller's). KLIB_ERR_BAD_PARAMETER when the operation lacks a name it needs.
Status set_smmsp_member(const char *old_member, const char *new_member, int operation);
// KORAGroupListMember's work: the members pushed onto *list.
Status list_members(const char *name, PKLIBSZLIST *list);

}  // namespace kora::groupset
