// Tests of the FTP chroot list: listing with and without domain users, adding and
// removing names (case-insensitive, comments dropped, a missing file), writers at
// the same time, and rewrites that cannot complete (a full disk, a failed rename),
// which leave the old list and no temporary file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/ftp.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/lists.hpp"

using namespace kora::test;

namespace {

constexpr char kList[] = "/usr/kora/etc/ftpchroot.conf";
constexpr char kDir[] = "/usr/kora/etc";

enum class Op { kEnum, kAdd, kDelete };

struct ChrootCase {
	const char *name;
	const char *file;                     // the list's content; NULL: no file
	const char *settings;                 // /etc/korainfo.conf; NULL: none
	Op op;
	std::vector<std::string> names;       // the caller's list
	int result;
	const char *after;                    // the list's content afterwards; NULL: no file
	std::vector<std::string> names_after; // the caller's list afterwards
};

const ChrootCase kCases[] = {
    {"AddNamePresentInOtherCase", "Bob\n", nullptr, Op::kAdd, {"bob"}, 0, "Bob\n", {}},
    {"AddToMissingFileCreatesIt", nullptr, nullptr, Op::kAdd, {"carol", "alice", "bob"}, 0,
     "carol\nalice\nbob\n", {"carol", "alice", "bob"}},
    {"AddKeepsOrderAndDropsComments", "# confined\nalice\n\nbob", nullptr, Op::kAdd,
     {"carol", "ALICE"}, 0, "alice\nbob\ncarol\n", {"carol"}},
    {"DeleteInAnyCaseDropsComments", "# confined\nalice\nbob\n\nBOB\n", nullptr, Op::kDelete,
     {"Bob"}, 0, "alice\n", {"Bob"}},
    {"DeleteFromMissingFile", nullptr, nullptr, Op::kDelete, {"bob"}, 0, nullptr, {"bob"}},
    {"EnumWithDomainUsers", "zed\nDOM\\ann\n# x\nAlice\n", "enableduserhome=\"YES\"\n", Op::kEnum,
     {}, 3, "zed\nDOM\\ann\n# x\nAlice\n", {"Alice", "zed", "DOM\\ann"}},
    {"EnumDomainSwitchAbsent", "zed\nDOM\\ann\nAlice\n", "hostname=\"nas\"\n", Op::kEnum, {}, 2,
     "zed\nDOM\\ann\nAlice\n", {"Alice", "zed"}},
    {"EnumDomainSwitchNo", "DOM\\ann\n", "enableduserhome=\"no\"\n", Op::kEnum, {}, 0,
     "DOM\\ann\n", {}},
    {"EnumCountsItemsHeldBefore", "bob\nalice\n", nullptr, Op::kEnum, {"zed", "Carl"}, 4,
     "bob\nalice\n", {"alice", "bob", "Carl", "zed"}},
    {"EnumMissingFileGivesZero", nullptr, nullptr, Op::kEnum, {"zed", "Carl"}, 0, nullptr,
     {"Carl", "zed"}},
};

void PrintTo(const ChrootCase &c, std::ostream *out) { *out << c.name; }
std::string CaseName(const testing::TestParamInfo<ChrootCase> &info) { return info.param.name; }

PKLIBSZLIST MakeList(const std::vector<std::string> &names) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	for (const std::string &name : names)
		EXPECT_GE(KLIBSzListPush(&list, name.c_str()), 0);
	return list;
}

int RunOp(Op op, PKLIBSZLIST *list) {
	switch (op) {
	case Op::kEnum: return KORAFTPEnumChrootUser(list);
	case Op::kAdd: return KORAFTPAddChrootUser(*list);
	case Op::kDelete: return KORAFTPDeleteChrootUser(*list);
	}
	return -2;
}

class ChrootList : public testing::TestWithParam<ChrootCase> {};

TEST_P(ChrootList, Operation) {
	const ChrootCase &c = GetParam();
	std::filesystem::create_directories(kDir);  // the appliance's settings folder
	if (c.file != nullptr)
		WriteFile(kList, c.file, 0640);
	if (c.settings != nullptr)
		WriteFile("/etc/korainfo.conf", c.settings);
	PKLIBSZLIST list = MakeList(c.names);
	EXPECT_EQ(RunOp(c.op, &list), c.result);
	EXPECT_EQ(Items(list), c.names_after);
	KLIBSzListFree(list);
	if (c.after == nullptr) {
		EXPECT_FALSE(FileExists(kList));
	} else {
		EXPECT_EQ(ReadFile(kList), c.after);
		struct stat st = {};
		ASSERT_EQ(stat(kList, &st), 0);
		if (c.file != nullptr) {
			EXPECT_EQ(st.st_mode & 07777, 0640u);  // the old file's permission bits
		}
	}
	EXPECT_TRUE(TempFilesOf(kDir, "ftpchroot.conf").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChrootList, testing::ValuesIn(kCases), CaseName);

// A rewrite that cannot complete: the old list stays whole, no temporary file.
struct FailureCase {
	const char *name;
	Op op;
	bool full_disk;  // else the rename fails
	int code;
};

const FailureCase kFailures[] = {
    {"AddOnFullDisk", Op::kAdd, true, KLIB_ERR_WRITE},
    {"DeleteOnFullDisk", Op::kDelete, true, KLIB_ERR_WRITE},
    {"AddWithFailedRename", Op::kAdd, false, KLIB_ERR_RENAME},
    {"DeleteWithFailedRename", Op::kDelete, false, KLIB_ERR_RENAME},
};

void PrintTo(const FailureCase &c, std::ostream *out) { *out << c.name; }
std::string FailureName(const testing::TestParamInfo<FailureCase> &info) { return info.param.name; }

class ChrootRewriteFails : public testing::TestWithParam<FailureCase> {};

TEST_P(ChrootRewriteFails, LeavesTheOldList) {
	const FailureCase &c = GetParam();
	// Large enough that the new list needs more than the stream's first write.
	std::string old;
	for (int i = 0; i < 2000; ++i)
		old += "user" + std::to_string(i) + "\n";
	if (c.full_disk) {
		MountTmpfs(kDir, 256);
		WriteFile(kList, old);
		FillUp(kDir);
	} else {
		MakeRenameBusy(kList, old);
	}
	PKLIBSZLIST list = MakeList({"newcomer", "user7"});
	KLIBErrorSetCode(0);
	EXPECT_EQ(RunOp(c.op, &list), -1);
	KLIBSzListFree(list);
	EXPECT_EQ(KLIBErrorGet(), c.code);
	EXPECT_EQ(ReadFile(kList), old);
	EXPECT_TRUE(TempFilesOf(kDir, "ftpchroot.conf").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChrootRewriteFails, testing::ValuesIn(kFailures), FailureName);

TEST(ChrootListRefusals, NullListsAndNamesWithLineBreaks) {
	KLIBErrorSetCode(0x7700);
	EXPECT_EQ(KORAFTPEnumChrootUser(nullptr), -1);
	PKLIBSZLIST none = nullptr;
	EXPECT_EQ(KORAFTPEnumChrootUser(&none), -1);
	EXPECT_EQ(KORAFTPAddChrootUser(nullptr), -1);
	EXPECT_EQ(KORAFTPDeleteChrootUser(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x7700);  // no code for a NULL argument

	WriteFile(kList, "alice\n");
	PKLIBSZLIST list = MakeList({"bob\nroot", "carol"});
	EXPECT_EQ(KORAFTPAddChrootUser(list), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	KLIBSzListFree(list);
	EXPECT_EQ(ReadFile(kList), "alice\n");
}

TEST(ChrootListRefusals, UnreadableListFailsTheListing) {
	LinkToUnreadable(kList);
	PKLIBSZLIST list = MakeList({});
	EXPECT_EQ(KORAFTPEnumChrootUser(&list), -1);
	KLIBSzListFree(list);
}

// Four processes each add five names of their own and remove one of them again,
// while the others do the same: every writer holds the list's lock, root's alone,
// from its read to its new list's move, so no name is lost to another's rename.
TEST(ChrootListWriters, FourProcessesLoseNoName) {
	constexpr int kWriters = 4, kNames = 5;
	WriteFile(kList, "alice\n");
	const std::vector<int> statuses = RunInChildren(kWriters, [](int w) {
		int failed = 0;
		for (int n = 0; n < kNames; ++n) {
			PKLIBSZLIST list = MakeList({"w" + std::to_string(w) + "n" + std::to_string(n)});
			failed += KORAFTPAddChrootUser(list) != 0;
			KLIBSzListFree(list);
		}
		PKLIBSZLIST gone = MakeList({"w" + std::to_string(w) + "n0"});
		failed += KORAFTPDeleteChrootUser(gone) != 0;
		KLIBSzListFree(gone);
		return failed;
	});
	EXPECT_EQ(statuses, std::vector<int>(kWriters, 0));
	std::vector<std::string> expected = {"alice"};
	for (int w = 0; w < kWriters; ++w)
		for (int n = 1; n < kNames; ++n)
			expected.push_back("w" + std::to_string(w) + "n" + std::to_string(n));
	std::vector<std::string> listed;
	const std::string text = ReadFile(kList);
	for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
		listed.push_back(text.substr(start, end - start));
	std::sort(listed.begin(), listed.end());
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(listed, expected);
	struct stat lock {};
	ASSERT_EQ(lstat("/usr/kora/etc/ftpchroot.conf.lock", &lock), 0);
	EXPECT_TRUE(S_ISREG(lock.st_mode));
	EXPECT_EQ(lock.st_uid, 0u);
	EXPECT_EQ(lock.st_mode & 07777, 0600u);
}

}  // namespace
