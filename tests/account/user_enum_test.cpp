// Tests of the user name lists on the small fixture: the kinds asked for, the
// domain users the shares name (a "\domain users" group brings every one in and
// ends the walk), the counts and the remaining accounts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "kora/list.h"
#include "kora/user.h"
#include "support/appliance.hpp"

namespace {

const char kShares[] =
    "[global]\nworkgroup = CORP\nrealm = CORP.EXAMPLE\nsecurity = ads\n"
    "[alpha]\npath=/volume1/alpha\nwrite list=CORP\\mbrown,alice,@dev,CORP\\mbrown\nguest ok=no\nwriteable=no\n"
    "[beta]\npath=/volume1/beta\nwrite list=@CORP\\domain users,bob\nguest ok=no\nwriteable=no\n"
    "[gamma]\npath=/volume1/gamma\nwrite list=CORP\\ghost\nguest ok=no\nwriteable=no\n";

struct EnumCase {
	const char *name;
	int kinds;
	bool shares;                      // smb.conf with the shares above
	std::vector<std::string> names;   // in order
};

const EnumCase kEnumCases[] = {
    {"Local", 1, false, {"admin", "alice", "bob", "carol", "dave", "erin", "ftp", "ftp1", "guest"}},
    {"Domain", 2, false, {"CORP\\asmith", "CORP\\jdoe", "CORP\\mbrown"}},
    {"Both",
     3,
     false,
     {"admin", "alice", "bob", "carol", "CORP\\asmith", "CORP\\jdoe", "CORP\\mbrown", "dave", "erin", "ftp",
      "ftp1", "guest"}},
    // alpha names mbrown (once); beta's group brings every domain user and ends
    // the walk before gamma.
    {"SharesDomainUsers", 4, true, {"CORP\\mbrown", "CORP\\asmith", "CORP\\jdoe"}},
    {"SharesThenDomain",
     6,
     true,
     {"CORP\\mbrown", "CORP\\asmith", "CORP\\jdoe", "CORP\\asmith", "CORP\\jdoe", "CORP\\mbrown"}},
};

void PrintTo(const EnumCase &c, std::ostream *out) { *out << c.name; }

class UserEnum : public testing::TestWithParam<EnumCase> {};

TEST_P(UserEnum, Names) {
	const EnumCase &c = GetParam();
	kora::test::WriteSmallFixture();
	if (c.shares)
		kora::test::WriteFile("/usr/kora/etc/smb.conf", kShares);
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	ASSERT_NE(list, nullptr);
	const int count = KORAUserEnum(&list, c.kinds);
	std::vector<std::string> names;
	for (int i = 0; i < count; ++i)
		names.emplace_back(SzKLIBSzListGet(list, i));
	KLIBSzListFree(list);
	EXPECT_EQ(count, static_cast<int>(c.names.size()));
	EXPECT_EQ(names, c.names);
}

INSTANTIATE_TEST_SUITE_P(Cases, UserEnum, testing::ValuesIn(kEnumCases), kora::test::CaseName());

TEST(UserEnum, RefusedArguments) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	PKLIBSZLIST none = nullptr;
	for (int kinds : {0, 8})
		EXPECT_EQ(KORAUserEnum(&list, kinds), -1) << kinds;
	EXPECT_EQ(KORAUserEnum(&none, 1), -1);
	EXPECT_EQ(KORAUserEnum(nullptr, 1), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	KLIBSzListFree(list);
}

TEST(UserCounts, TotalAndRemaining) {
	kora::test::WriteSmallFixture();
	EXPECT_EQ(KORAUserTotalNum(1), 9);
	EXPECT_EQ(KORAUserTotalNum(2), 3);
	EXPECT_EQ(KORAUserTotalNum(4), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	struct Case {
		const char *defaults;
		int remaining;
	};
	for (const Case &c : {Case{"maxaccounts=\"20\"\n", 8}, Case{"maxaccounts=\"10\"\n", -2},
	                      Case{"maxaccounts=\"\"\n", 0}, Case{"model=\"x\"\n", 0}}) {
		kora::test::WriteFile("/etc.defaults/korainfo.conf", c.defaults);
		EXPECT_EQ(KORAUserRemainingNum(), c.remaining) << c.defaults;
	}
	unlink("/etc.defaults/korainfo.conf");
	EXPECT_EQ(KORAUserRemainingNum(), -1);
}

TEST(UserPushDUser, OnlyNewDomainNames) {
	PKLIBSZLIST list = PslKLIBSzListAlloc(512);
	PKLIBSZHASH seen = KLIBSzHashAlloc(512);
	EXPECT_EQ(USERIPushDUser("CORP\\jdoe", &list, &seen), 1);
	EXPECT_EQ(USERIPushDUser("CORP\\jdoe", &list, &seen), 0);
	EXPECT_EQ(USERIPushDUser("CORP\\JDOE", &list, &seen), 1);  // exact, case-sensitive
	EXPECT_EQ(USERIPushDUser("alice", &list, &seen), 0);
	EXPECT_EQ(USERIPushDUser(nullptr, &list, &seen), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	KLIBSzListFree(list);
	KLIBSzHashFree(seen);
}

}  // namespace
