// The scale fixture (50,000 users, 100,000 domain users, 10,000 domain groups, 5,000
// groups): many processes look users up while /etc/passwd changes behind the cache;
// one of them rebuilds, the others wait for it and read the new files. No lookup
// misses, the final cache equals a fresh build, no temporary file is left, and
// temporary files planted by another user are never adopted.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "support/appliance.hpp"

namespace {

using namespace kora::test;

constexpr int kProcesses = 12;
constexpr int kLookups = 300;

std::string Upper(std::string name) {
	for (char &c : name)
		c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
	return name;
}

// Opens the cache and looks users up; the exit status counts the misses.
int LookUpUsers(int seed, int users) {
	UserDb db(KORAUserDBOpenDefault());
	if (!db)
		return 100;
	int misses = 0;
	for (int i = 0; i < kLookups; ++i) {
		int index = (seed * 7919 + i * 104729) % users;
		UserRecord user = GetUser(db.get(), Upper(ScaleUserName(index)));
		if (!user || user->uid != 10000 + index)
			++misses;
	}
	return misses > 99 ? 99 : misses;
}

// Files at the paths builds once used, owned by another user: a plain file and a link.
void PlantTemporaryFiles() {
	WriteFile("/tmp/.db.user.tmp.name.0966", "planted", 0666);
	ASSERT_EQ(chown("/tmp/.db.user.tmp.name.0966", 1000, 1000), 0);
	ASSERT_EQ(symlink("/etc/passwd", "/tmp/.db.user.tmp.shadow.0966"), 0);
	ASSERT_EQ(lchown("/tmp/.db.user.tmp.shadow.0966", 1000, 1000), 0);
}

TEST(AccountScale, ReadersDuringARebuildNeverMiss) {
	ScaleSpec spec;
	WriteScaleFixture(spec);
	UserDb(KORAUserDBOpenDefault()).reset();
	PlantTemporaryFiles();
	ASSERT_EQ(utimensat(AT_FDCWD, "/etc/passwd", nullptr, 0), 0);  // touch
	std::vector<pid_t> children;
	for (int p = 0; p < kProcesses; ++p) {
		pid_t child = fork();
		ASSERT_GE(child, 0);
		if (child == 0)
			_exit(LookUpUsers(p, spec.users));
		children.push_back(child);
	}
	for (pid_t child : children) {
		int status = 0;
		waitpid(child, &status, 0);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
	}
	EXPECT_TRUE(TmpFilesStartingWith(".db.user.build.").empty());
	const std::vector<std::string> live = UserCacheRecords();
	KORAUSERDB *fresh = nullptr;
	ASSERT_EQ(KORAUserDBOpenFile(&fresh, "/tmp/.db.check"), 1);
	KORAUserDBClose(fresh);
	EXPECT_EQ(live.size(), UserCacheRecords("/tmp/.db.check").size());
	EXPECT_TRUE(live == UserCacheRecords("/tmp/.db.check"));
	struct stat st;
	ASSERT_EQ(stat("/tmp/.db.user.name.0966", &st), 0);
	EXPECT_EQ(st.st_uid, 0u);
}

TEST(AccountScale, GroupCacheBuildsAndDumpsBack) {
	ScaleSpec spec;
	WriteScaleFixture(spec);
	const std::string group = ReadFile("/etc/group"), desc = ReadFile("/etc/group_desc");
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups) << std::hex << KLIBErrorGet();
	ASSERT_EQ(KORAGroupDBDump(groups.get()), 0) << std::hex << KLIBErrorGet();
	EXPECT_TRUE(ReadFile("/etc/group") == group);
	EXPECT_TRUE(ReadFile("/etc/group_desc") == desc);
}

}  // namespace
