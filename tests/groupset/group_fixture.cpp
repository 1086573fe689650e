// group_fixture.cpp - the group tests' records, lines and independent readings.
#include "groupset/group_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "account/account_fixture.hpp"
#include "support/appliance.hpp"
#include "support/checkers.hpp"

namespace kora::test {

// The member pointers borrow from `members` and last only for the call; a non-zero result from
// KORAGroupAlloc2 gives an empty record.
GroupRecord MakeGroup(const std::string &name, int gid, const std::vector<std::string> &members) {
	std::vector<char *> array;
	for (const std::string &member : members)
		array.push_back(const_cast<char *>(member.c_str()));
	// The null entry ends the member array, which is where MembersOf's walk stops.
	array.push_back(nullptr);
	KORAGROUP *group = nullptr;
	if (KORAGroupAlloc2(&group, name.c_str(), gid, array.data()) != 0)
		return GroupRecord();
	return GroupRecord(group);
}

GroupRecord LookUpGroup(const std::string &name) {
	KORAGROUP *group = nullptr;
	// On failure any record already set is freed here, so the empty result owns nothing.
	if (KORAGroupGet(name.c_str(), &group) != 0) {
		KORAGroupFree(group);
		return GroupRecord();
	}
	return GroupRecord(group);
}

std::string MembersOf(const KORAGROUP &group) {
	std::string text;
	for (char **member = group.rgszMember; member != nullptr && *member != nullptr; ++member)
		text += (text.empty() ? "" : ",") + std::string(*member);
	return text;
}

std::string GroupLine(const std::string &name) {
	// Matching `name` plus ":" keeps "adm" from matching an "admin:" line; the first match wins.
	for (const std::string &line : Lines("/etc/group"))
		if (line.starts_with(name + ":"))
			return line;
	return "";
}

std::vector<std::string> GroupCheckerFindings() {
	return CheckerFindings("/usr/sbin/grpck", {"-r", "/etc/group"}, "GID__INDEX@_$");
}

// Each line of `after` that is absent from `before` is kept in order, repeats included.
std::vector<std::string> NewFindings(const std::vector<std::string> &before, const std::vector<std::string> &after) {
	std::vector<std::string> found;
	for (const std::string &line : after)
		if (std::find(before.begin(), before.end(), line) == before.end())
			found.push_back(line);
	return found;
}

std::string ServiceReading() {
	RunResult run = Run("/usr/bin/testparm", {"-s", "/usr/kora/etc/smb.conf"});
	// EXPECT_EQ does not stop the test, so the output is returned even on failure.
	EXPECT_EQ(run.status, 0) << run.err;
	return run.out;
}

StringList NewList() { return StringList(PslKLIBSzListAlloc(512)); }

std::string Joined(const KLIBSZLIST &list) {
	std::string text;
	for (int i = 0; i < list.nItem; ++i)
		text += (i == 0 ? "" : ",") + std::string(list.rgszItem[i]);
	return text;
}

}  // namespace kora::test
