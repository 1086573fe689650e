// userrename_internal.hpp - a user rename carried into the lists, as the functions of
// this area and the user setter call them.
//
// The rename map is a string hash from the upper-cased old name to the new name as
// stored; an empty new name removes the user from the lists. Nothing here takes a
// lock: the caller holds LOCK_PW, LOCK_GR and LOCK_SMB exclusive.
#pragma once

#include <string>
#include <string_view>

#include "core/status.hpp"
#include "kora/hash.h"

namespace kora::userrename {

// The new name the map gives an entry (compared upper-cased), nullptr when the map
// does not name it; an empty entry is never named. Fails only when the entry cannot
// be upper-cased (the caller logs it).
Status mapped_name(std::string_view entry, const KLIBSZHASH &map, const char **mapped);

// A comma list with its entries renamed through the map. Unchanged: *changed false
// and *out untouched. Changed: the non-empty entries in their order joined with ","
// in *out (empty entries, and those mapped to "", disappear).
Status rename_in_list(std::string_view list, const KLIBSZHASH &map, std::string *out, bool *changed);

// The three user lists of every share renamed, the changed shares stored once the
// walk is over, and smb.conf written when the cache holds a share.
Status rename_in_shares(const KLIBSZHASH &map);

// The members of every local group (system groups included) renamed, the changed
// groups stored once the walk is over, and the group files written when one changed.
Status rename_in_groups(const KLIBSZHASH &map);

}  // namespace kora::userrename
