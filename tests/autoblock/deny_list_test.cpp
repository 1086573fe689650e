// Tests of the FTP deny list: the address entries listed, and lines of given
// addresses removed while every other line keeps its bytes, order, owner and mode;
// a pruning that cannot complete leaves the file as it was.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kora/autoblock.h"
#include "kora/error.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "support/lists.hpp"

using namespace kora::test;

namespace {

constexpr char kDeny[] = "/etc/hosts.deny";

PKLIBSZLIST MakeList(const std::vector<std::string> &items) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	for (const std::string &item : items)
		EXPECT_GE(KLIBSzListPush(&list, item.c_str()), 0);
	return list;
}

struct EnumCase {
	const char *name;
	const char *file;
	std::vector<std::string> before;  // items the list holds already
	int result;
	std::vector<std::string> after;
};

const EnumCase kEnumCases[] = {
    {"ServiceAndAddress", "ftpd: 10.0.0.1\n", {}, 1, {"10.0.0.1"}},
    {"AllAndLoopbackAreNoEntries", "ftpd: ALL\nftpd : 127.0.0.1\nftpd:127.1.2.3\n", {}, 0, {}},
    {"CommentsAndLinesWithoutField", "# ftpd: 10.0.0.9\n\n10.0.0.8\nftpd:\n", {}, 0, {}},
    {"FieldTrimmedOfBlanksAndQuotes", "ftpd:\t\"10.0.0.2\" : deny\r\nsshd: 192.168.1.7:x\n", {}, 2,
     {"10.0.0.2", "192.168.1.7"}},
    {"ItemsHeldBeforeCount", "ftpd: 10.0.0.1\nftpd: 10.0.0.3", {"x"}, 3, {"x", "10.0.0.1", "10.0.0.3"}},
    {"BroadcastAndClassDAreNoEntries", "ftpd: 10.0.0.255\nftpd: 224.0.0.1\n", {}, 0, {}},
};

void PrintTo(const EnumCase &c, std::ostream *out) { *out << c.name; }
std::string EnumName(const testing::TestParamInfo<EnumCase> &info) { return info.param.name; }

class DenyListEnum : public testing::TestWithParam<EnumCase> {};

TEST_P(DenyListEnum, ListsAddressEntries) {
	const EnumCase &c = GetParam();
	WriteFile(kDeny, c.file);
	PKLIBSZLIST list = MakeList(c.before);
	EXPECT_EQ(ConnSecurityDenyIPEnum(&list), c.result);
	EXPECT_EQ(Items(list), c.after);
	KLIBSzListFree(list);
}

INSTANTIATE_TEST_SUITE_P(Cases, DenyListEnum, testing::ValuesIn(kEnumCases), EnumName);

TEST(DenyListEnumFails, MissingFileOrArgument) {
	KLIBErrorSetCode(0x7700);
	PKLIBSZLIST list = MakeList({});
	EXPECT_EQ(ConnSecurityDenyIPEnum(&list), -1);
	EXPECT_EQ(ConnSecurityDenyIPEnum(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x7700);  // no code
	EXPECT_TRUE(SyslogContains("ConnSecurityDenyIPEnum("));
	EXPECT_TRUE(SyslogContains("fopen(/etc/hosts.deny) failed!! err=[No such file or directory]"));
	KLIBSzListFree(list);
}

const char kDenyFile[] =
    "# deny list\n"
    "ftpd: 10.0.0.1\n"
    "ftpd: ALL\n"
    "  ftpd : 10.0.0.2 : spawn echo\n"
    "sshd: 10.0.0.1\n"
    "ftpd: 10.0.0.3";

struct DeleteCase {
	const char *name;
	std::vector<std::string> addresses;
	int result;
	const char *after;  // NULL: unchanged
};

const DeleteCase kDeleteCases[] = {
    {"LinesOfTheAddresses", {"10.0.0.1", "10.0.0.3"}, 3,
     "# deny list\nftpd: ALL\n  ftpd : 10.0.0.2 : spawn echo\n"},
    {"IndentedEntry", {"10.0.0.2"}, 1,
     "# deny list\nftpd: 10.0.0.1\nftpd: ALL\nsshd: 10.0.0.1\nftpd: 10.0.0.3"},
    {"AddressNoLineCarries", {"10.0.0.9"}, 0, nullptr},
    {"EmptyList", {}, 0, nullptr},
};

void PrintTo(const DeleteCase &c, std::ostream *out) { *out << c.name; }
std::string DeleteName(const testing::TestParamInfo<DeleteCase> &info) { return info.param.name; }

class DenyListDelete : public testing::TestWithParam<DeleteCase> {};

TEST_P(DenyListDelete, RemovesOnlyThoseLines) {
	const DeleteCase &c = GetParam();
	WriteFile(kDeny, kDenyFile, 0640);
	ASSERT_EQ(chown(kDeny, 12, 34), 0);
	struct stat before{};
	ASSERT_EQ(stat(kDeny, &before), 0);
	PKLIBSZLIST list = MakeList(c.addresses);
	EXPECT_EQ(ConnSecurityDenyIPDelete(list), c.result);
	KLIBSzListFree(list);
	EXPECT_EQ(ReadFile(kDeny), c.after != nullptr ? c.after : kDenyFile);
	struct stat after{};
	ASSERT_EQ(stat(kDeny, &after), 0);
	EXPECT_EQ(after.st_mode & 07777, 0640u);
	EXPECT_EQ(after.st_uid, 12u);
	EXPECT_EQ(after.st_gid, 34u);
	if (c.after == nullptr) {
		EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
	}
	EXPECT_TRUE(TempFilesOf("/etc", "hosts.deny").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, DenyListDelete, testing::ValuesIn(kDeleteCases), DeleteName);

// Four processes each take their own 40 addresses out, one at a time: every one of
// them is gone afterwards and every other line stays (a removal lost to another
// process's rename would bring the line back).
TEST(DenyListDeleteWriters, FourProcessesLoseNoRemoval) {
	constexpr int kWriters = 4, kEach = 40;
	auto address = [](int w, int i) { return "10." + std::to_string(w + 1) + ".0." + std::to_string(i + 1); };
	std::string deny = "# deny list\nsshd: 10.9.9.9\n";
	for (int i = 0; i < kEach; ++i)
		for (int w = 0; w < kWriters; ++w)
			deny += "ftpd: " + address(w, i) + "\n";
	WriteFile(kDeny, deny);
	std::vector<pid_t> writers;
	for (int w = 0; w < kWriters; ++w) {
		const pid_t pid = fork();
		if (pid == 0) {
			int failed = 0;
			for (int i = 0; i < kEach; ++i) {
				PKLIBSZLIST list = PslKLIBSzListAlloc(512);
				failed += KLIBSzListPush(&list, address(w, i).c_str()) < 0;
				failed += ConnSecurityDenyIPDelete(list) != 1;
				KLIBSzListFree(list);
			}
			_exit(failed == 0 ? 0 : 1);
		}
		writers.push_back(pid);
	}
	for (pid_t pid : writers) {
		int status = 0;
		ASSERT_EQ(waitpid(pid, &status, 0), pid);
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	EXPECT_EQ(ReadFile(kDeny), "# deny list\nsshd: 10.9.9.9\n");
}

TEST(DenyListDeleteFails, LeavesTheFile) {
	PKLIBSZLIST list = MakeList({"10.0.0.1"});
	KLIBErrorSetCode(0);
	EXPECT_EQ(ConnSecurityDenyIPDelete(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(ConnSecurityDenyIPDelete(list), -1);  // no deny list
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);

	MakeRenameBusy(kDeny, kDenyFile);
	EXPECT_EQ(ConnSecurityDenyIPDelete(list), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_RENAME);
	EXPECT_EQ(ReadFile(kDeny), kDenyFile);
	EXPECT_TRUE(TempFilesOf("/etc", "hosts.deny").empty());
	KLIBSzListFree(list);
}

TEST(DenyListDeleteFails, FullDisk) {
	std::string big;
	for (int i = 0; i < 600; ++i)
		big += "ftpd: 10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1) + "\n";
	big += "ftpd: 10.0.0.1\n";
	MountTmpfs("/etc", 64);
	WriteFile(kDeny, big);
	FillUp("/etc");
	PKLIBSZLIST list = MakeList({"10.0.0.1"});
	KLIBErrorSetCode(0);
	EXPECT_EQ(ConnSecurityDenyIPDelete(list), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_EQ(ReadFile(kDeny), big);
	EXPECT_TRUE(TempFilesOf("/etc", "hosts.deny").empty());
	KLIBSzListFree(list);
}

}  // namespace
