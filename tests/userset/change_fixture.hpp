// change_fixture.hpp - what the tests of changes of several files share: the setter
// fixture with a share naming the group staff, where each renamed name stands in the
// files, and what a change met by another call must never leave behind.
#pragma once

#include <string>
#include <vector>

namespace kora::test {

// The setter fixture with a share that names the group staff.
void WriteKillFixture();

// The temporary files left in the folders of the account files and lists.
std::vector<std::string> LeftTemporaryFiles();

bool HasLine(const std::string &path, const std::string &line);
// A name in a list as the service reads it ("alice bob", "alice,bob"), exactly.
bool InList(std::string list, const std::string &name);
// The write list of a share as the service reads smb.conf.
std::string WriteListOf(const std::string &share);
// The member list of a group's line in /etc/group.
std::string MembersLine(const std::string &group);
// Field `i` of a colon-separated line.
std::string Field(const std::string &line, size_t i);

// Every file that names a renamed user names it by one of the two names, the same
// in all of them; the name that holds it is returned.
std::string UserStateOf(const std::string &old_name, const std::string &new_name);

struct Readings {
	std::vector<std::string> users, groups;
};
// What pwck and grpck report now.
Readings Read();

// What a change met by the next call must never leave: new findings of the checkers,
// a smb.conf the service cannot read, a temporary file, the intent record.
void ExpectWhole(const Readings &before);

}  // namespace kora::test
