// group_fixture.hpp - what the group tests share: owners of records and lists, the
// group line of /etc/group, and the readings of shadow's grpck and Samba's testparm.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kora/group.h"
#include "kora/list.h"

namespace kora::test {

struct FreeGroup {
	void operator()(KORAGROUP *group) const noexcept { KORAGroupFree(group); }
};
using GroupRecord = std::unique_ptr<KORAGROUP, FreeGroup>;

// A new record; NULL-terminated members from the list.
GroupRecord MakeGroup(const std::string &name, int gid, const std::vector<std::string> &members);
// The record of KORAGroupGet; empty when it fails.
GroupRecord LookUpGroup(const std::string &name);
// The members of a record, joined with ",".
std::string MembersOf(const KORAGROUP &group);

// The line of `name` in /etc/group (exact case), "" when absent.
std::string GroupLine(const std::string &name);

// What grpck -r reports of /etc/group, a finding a line; the counter line, which
// grpck takes for an invalid entry, is shown without its number.
std::vector<std::string> GroupCheckerFindings();
// The findings of `after` that `before` did not have.
std::vector<std::string> NewFindings(const std::vector<std::string> &before, const std::vector<std::string> &after);
// testparm -s on smb.conf: the status (a failure is a test failure) and its dump.
std::string ServiceReading();

// A list for the listers, freed with free().
struct FreeList {
	void operator()(KLIBSZLIST *list) const noexcept { std::free(list); }
};
using StringList = std::unique_ptr<KLIBSZLIST, FreeList>;
StringList NewList();
// The items joined with ",".
std::string Joined(const KLIBSZLIST &list);

}  // namespace kora::test
