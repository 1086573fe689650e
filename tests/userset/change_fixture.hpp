// change_fixture.hpp - what the tests of changes of several files share: the setter
// fixture with a share naming the group staff, a call killed at a file's replacement,
// the dumps called as their callers call them, where each renamed name stands in the
// files, and what a change met by another call must never leave behind.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/lock.h"

namespace kora::test {

// Runs `call` in a child stopped with SIGKILL just before its n-th replacement of a
// file (the fault point of core/atomic_file.hpp): true when it was stopped there,
// false when the call ended before it.
bool KilledAt(int n, const std::function<int()> &call);

// `body` under the locks of `request`, as a caller of the library's writers holds them.
void Locked(int request, const std::function<void()> &body);

inline constexpr int kShareWriter = LOCK_SMB | KLIB_LOCK_EXCLUSIVE;

// A dump called as its callers must call it: under the writers' locks from the
// cache's open to its close.
template <class Db, class Close>
void Dump(int request, Db *(*open)(), int (*dump)(Db *), Close close) {
	Locked(request, [&] {
		Db *db = open();
		ASSERT_NE(db, nullptr);
		EXPECT_EQ(dump(db), 0) << std::hex << KLIBErrorGet();
		(void)close(db);
	});
}

// The setter fixture with a share that names the group staff.
void WriteKillFixture();

// The temporary files left in the folders of the account files and lists: a writer's
// own, a temporary file of one (a copy staged under its temporary name and rewritten
// there) and whatever was made beside one ("<temporary>.lock").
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
