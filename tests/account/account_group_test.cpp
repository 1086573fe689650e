// The group cache's members: each member of /etc/group is kept only as a user of the
// user cache, as that cache writes the name; domain members are kept while the
// domain state cannot be read, and dropped only when the appliance is no member or
// the service does not run.
#include <gtest/gtest.h>

#include "account/account_fixture.hpp"
#include "kora/error.h"
#include "support/appliance.hpp"
#include "support/recorder.hpp"

namespace {

using namespace kora::test;

// The group line the cache stores for `name`; "" when absent.
std::string CachedLine(const std::string &upper_name) {
	for (const std::string &record : CacheRecords("/tmp/.db.group.name.0966", false))
		if (record.starts_with(upper_name + "\\0="))
			return record.substr(upper_name.size() + 3, record.size() - upper_name.size() - 5);
	return "";
}

struct MemberCase {
	const char *name;
	const char *line;      // added to the fixture's /etc/group
	const char *expected;  // the cached line; NULL: kept as written, the rest built
	const char *user = nullptr;  // a passwd line added first
};

const MemberCase kMemberCases[] = {
    {"UnknownMember", "club:x:65600:alice,ghost", "club:x:65600:alice"},
    {"Nobody", "club:x:65600:nobody,bob", "club:x:65600:bob"},
    {"NobodyInCapitals", "club:x:65600:NOBODY,bob", "club:x:65600:bob"},
    {"CaseRepeat", "club:x:65600:alice,ALICE,Alice,bob", "club:x:65600:alice,bob"},
    {"StoredCase", "club:x:65600:BOB,Carol", "club:x:65600:bob,carol"},
    {"EmptyMembers", "club:x:65600:,alice,,", "club:x:65600:alice"},
    {"GroupMember", "club:x:65600:alice,@staff", nullptr},
    // "\u017F" (long s) upper-cases to "S": the stored name is longer than the member
    // as written, and the list grows rather than being cut.
    {"ListLongerThanTheLine", "club:x:65600:sam,bob", "club:x:65600:\xC5\xBF" "am,bob",
     "\xC5\xBF" "am:x:1050:100::/home/sam:/bin/sh"},
};

void PrintTo(const MemberCase &c, std::ostream *out) { *out << c.name; }

class MemberCleanUp : public testing::TestWithParam<MemberCase> {};

TEST_P(MemberCleanUp, KeepsExistingUsersOnly) {
	const MemberCase &c = GetParam();
	WriteSmallFixture();
	if (c.user != nullptr)
		WriteFile("/etc/passwd", ReadFile("/etc/passwd") + c.user + "\n");
	WriteFile("/etc/group", ReadFile("/etc/group") + c.line + "\n");
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups) << std::hex << KLIBErrorGet();
	if (c.expected == nullptr) {
		EXPECT_EQ(CachedLine("CLUB"), "");
		const std::string group = ReadFile("/etc/group");
		ASSERT_EQ(KORAGroupDBDump(groups.get()), 0) << std::hex << KLIBErrorGet();
		EXPECT_EQ(ReadFile("/etc/group"), group);
		return;
	}
	EXPECT_EQ(CachedLine("CLUB"), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Members, MemberCleanUp, testing::ValuesIn(kMemberCases),
                         CaseName());

struct DomainCase {
	const char *name;
	void (*settings)();
	bool kept;  // the domain member stays in the group line
};

const DomainCase kDomainCases[] = {
    {"MemberAndServiceRuns", [] { WriteDomainSettings(true, true); }, true},
    {"SettingsUnreadable", [] { WriteFile("/usr/kora/etc/smb.conf", "[other]\n"); }, true},
    {"NoMember", [] { WriteDomainSettings(false, true); }, false},
    {"ServiceNotRunning", [] { WriteDomainSettings(true, false); }, false},
};

void PrintTo(const DomainCase &c, std::ostream *out) { *out << c.name; }

class DomainMembers : public testing::TestWithParam<DomainCase> {};

TEST_P(DomainMembers, FollowTheDomainState) {
	WriteSmallFixture();
	GetParam().settings();
	WriteFile("/etc/group", ReadFile("/etc/group") + "club:x:65600:alice,CORP\\jdoe\n");
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups) << std::hex << KLIBErrorGet();
	EXPECT_EQ(CachedLine("CLUB"), GetParam().kept ? "club:x:65600:alice,CORP\\jdoe" : "club:x:65600:alice");
	// The domain users of the user cache are loaded in the same cases.
	UserDb users(KORAUserDBOpenDefault());
	EXPECT_EQ(GetUser(users.get(), "CORP\\JDOE") != nullptr, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(States, DomainMembers, testing::ValuesIn(kDomainCases),
                         CaseName());

// A domain list that cannot be loaded is an event; the local accounts are built.
TEST(AccountGroup, MissingDomainListRaisesTheEvent) {
	WriteSmallFixture();
	InstallRecorder("/usr/kora/bin/koralogset1");
	ASSERT_EQ(unlink("/usr/kora/etc/private/domain_group"), 0);
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups);
	EXPECT_EQ(CachedLine("STAFF"), "staff:x:65536:alice,carol");
	const std::vector<std::vector<std::string>> expected = {
	    {"/usr/kora/bin/koralogset1", "sys", "err", "0x1180050A"}};
	EXPECT_EQ(RecordedArgv(), expected);
}

// A domain list line whose name cannot stand first in an account line (empty, or
// holding ':' or a NUL byte) loads no account; the other lines load.
TEST(AccountGroup, DomainListLinesWithoutAUsableName) {
	WriteSmallFixture();
	using namespace std::string_literals;
	WriteFile("/usr/kora/etc/private/domain_user", "CORP\\kept:1104\n:1105\nCORP\\a:b:1106\nCORP\\n\0ul:1107\n"s);
	UserDb users(KORAUserDBOpenDefault());
	ASSERT_TRUE(users) << std::hex << KLIBErrorGet();
	EXPECT_TRUE(GetUser(users.get(), "CORP\\KEPT"));
	for (const std::string &record : UserCacheRecords()) {
		EXPECT_EQ(record.find("=:x:-1"), std::string::npos) << record;
		EXPECT_EQ(record.find("CORP\\a:b"), std::string::npos) << record;
		EXPECT_EQ(record.find("CORP\\n\\0ul"), std::string::npos) << record;
	}
}

// The cursor walks the groups of the kinds asked for; system groups but "users"
// only when asked for.
TEST(AccountGroup, CursorSelectsKinds) {
	WriteSmallFixture();
	GroupDb groups(KORAGroupDBOpenDefault());
	ASSERT_TRUE(groups);
	struct {
		int kinds;
		int system;
		std::vector<std::string> names;
	} const cases[] = {
	    {KORA_GROUP_KIND_LOCAL, 0, {"dev", "ftp", "ftp1", "staff", "users"}},
	    {KORA_GROUP_KIND_DOMAIN, 0, {"CORP\\admins", "CORP\\domain users"}},
	    {KORA_GROUP_KIND_LOCAL, 1, {"admins", "dev", "ftp", "ftp1", "root", "staff", "users"}},
	};
	for (const auto &c : cases) {
		GroupDb walk(KORAGroupDBOpenDefault());
		std::vector<std::string> names;
		KORAGROUP *group = nullptr;
		while (KORAGroupDBGetByCursor(walk.get(), &group, c.kinds, c.system) == 0)
			names.push_back(group->szName);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_END_OF_ENUM);
		KORAGroupFree(group);
		EXPECT_EQ(names, c.names) << c.kinds << "/" << c.system;
	}
}

}  // namespace
