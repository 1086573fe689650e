// The password setter: precomputed hashes stored in the shadow and file-sharing
// entries, which keep their other fields; entries that are incomplete or whose texts
// are no hashes are skipped; every call ends with signal 47 to the system daemon.
// Its mends: a call that fails after the cache took a change never has that change
// written later by another one. /etc/passwd and /etc/shadow are read back by pwck.
#include <signal.h>
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "groupset/group_fixture.hpp"
#include "kora/error.h"
#include "kora/proc.h"
#include "kora/user.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "userset/userset_fixture.hpp"

namespace {

using namespace kora::test;

const char kAliceShadow[] = "alice:$1$saltsalt$oldoldoldoldoldoldold.:18000:3:99999:14:30:20000:";
const char kAliceSmb[] = "alice:1026:XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:8846F7EAEE8FB117AD06BDD830B7586C:[U          ]:LCT-5F5E1000:";

// The small fixture with alice's shadow entry holding a value in every field.
void WriteFixture() {
	WriteSmallFixture();
	std::string shadow = ReadFile("/etc/shadow");
	const size_t at = shadow.find("\nalice:") + 1;
	shadow.replace(at, shadow.find('\n', at) - at, kAliceShadow);
	WriteFile("/etc/shadow", shadow, 0600);
}

// One entry's arrays, kept alive for the call.
struct OneEntry {
	KORAUSER user{};
	KORAUSER *users[1];
	const char *hash[1], *lm[1], *nt[1];
	OneEntry(const char *name, const char *h, const char *l, const char *n) : users{&user}, hash{h}, lm{l}, nt{n} {
		user.szName = const_cast<char *>(name);
	}
	int Set() { return KORAUserSetPasswd(users, hash, lm, nt, 1); }
};

struct PasswdCase {
	const char *name;
	const char *user;
	const char *hash, *lm, *nt;
	bool stored;
};

const PasswdCase kPasswdCases[] = {
    {"Stored", "alice", kNewHash, kNewLm, kNewNt, true},
    {"NameInAnyCase", "ALICE", kNewHash, kNewLm, kNewNt, true},
    {"NoLmHash", "alice", kNewHash, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", kNewNt, true},
    {"LowerCaseHex", "alice", kNewHash, "0123456789abcdef0123456789abcdef", "fedcba9876543210fedcba9876543210", true},
    {"NoSuchUser", "nobody", kNewHash, kNewLm, kNewNt, false},
    {"NoFileSharingEntry", "root", kNewHash, kNewLm, kNewNt, false},
    {"NoLmText", "alice", kNewHash, nullptr, kNewNt, false},
    {"NewlineInHash", "alice", "$1$x\nroot::0:0:99999:7:::", kNewLm, kNewNt, false},
    {"CarriageReturnInHash", "alice", "$1$x\r", kNewLm, kNewNt, false},
    {"ColonInHash", "alice", "$1$x:0", kNewLm, kNewNt, false},
    {"NtOf31Digits", "alice", kNewHash, kNewLm, "FEDCBA9876543210FEDCBA987654321", false},
    {"NtOf33Digits", "alice", kNewHash, kNewLm, "FEDCBA9876543210FEDCBA98765432100", false},
    {"NtNotHex", "alice", kNewHash, kNewLm, "GEDCBA9876543210FEDCBA9876543210", false},
    {"XInAnNtText", "alice", kNewHash, kNewLm, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", false},
    {"LmWithANewline", "alice", kNewHash, "0123456789ABCDEF0123456789ABCDE\n", kNewNt, false},
};

void PrintTo(const PasswdCase &c, std::ostream *out) { *out << c.name; }

class SetPasswd : public testing::TestWithParam<PasswdCase> {};

TEST_P(SetPasswd, StoresHashTextsOnly) {
	const PasswdCase &c = GetParam();
	WriteFixture();
	const std::vector<std::string> checked = UserCheckerFindings();
	std::vector<std::string> before;
	for (const auto &[path, content] : SmallAccountFiles())
		before.push_back(ReadFile(path));
	auto vexd = StartVexd();
	OneEntry entry(c.user, c.hash, c.lm, c.nt);
	const int result = entry.Set();
	EXPECT_EQ(vexd->Stop(), std::vector<int>{KORA_VEXD_SIGNAL_ACCOUNTS});
	if (!c.stored) {
		EXPECT_EQ(result, -1);
		size_t i = 0;
		for (const auto &[path, content] : SmallAccountFiles())
			EXPECT_EQ(ReadFile(path), before[i++]) << path;
		EXPECT_EQ(ShadowLine("root"), FixtureShadowLine("root").substr(0, FixtureShadowLine("root").size() - 1));
		return;
	}
	ASSERT_EQ(result, 0) << std::hex << KLIBErrorGet();
	// Last change, minimum, maximum and expiry kept; warning 7, no inactivity.
	EXPECT_EQ(ShadowLine("alice"), std::string("alice:") + c.hash + ":18000:3:99999:7::20000:");
	EXPECT_EQ(SmbLine("alice"), std::string("alice:1026:") + c.lm + ":" + c.nt + ":[U          ]:LCT-5F5E1000:");
	EXPECT_EQ(ShadowLine("bob"), FixtureShadowLine("bob").substr(0, FixtureShadowLine("bob").size() - 1));
	EXPECT_EQ(NewFindings(checked, UserCheckerFindings()), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Entries, SetPasswd, testing::ValuesIn(kPasswdCases), CaseName());

// Skipped entries leave the others: a NULL record, a bad NT text, then a good entry.
TEST(SetPasswdArray, SkippedEntriesLeaveTheOthers) {
	WriteFixture();
	KORAUSER bob{}, alice{};
	bob.szName = const_cast<char *>("bob");
	alice.szName = const_cast<char *>("alice");
	KORAUSER *users[] = {nullptr, &bob, &alice};
	const char *hash[] = {kNewHash, kNewHash, kNewHash};
	const char *lm[] = {kNewLm, kNewLm, kNewLm};
	const char *nt[] = {kNewNt, "short", kNewNt};
	const std::string bob_smb = SmbLine("bob");
	ASSERT_EQ(KORAUserSetPasswd(users, hash, lm, nt, 3), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ShadowLine("alice"), std::string("alice:") + kNewHash + ":18000:3:99999:7::20000:");
	EXPECT_EQ(SmbLine("bob"), bob_smb);
}

struct ArgumentCase {
	const char *name;
	bool users, hashes, lm, nt;
	int n;
	int result;
};

const ArgumentCase kArgumentCases[] = {
    {"NoEntries", true, true, true, true, 0, 0},
    {"NegativeCount", true, true, true, true, -1, -1},
    {"NoUsers", false, true, true, true, 1, -1},
    {"NoHashes", true, false, true, true, 1, -1},
    {"NoLmTexts", true, true, false, true, 1, -1},
    {"NoNtTexts", true, true, true, false, 1, -1},
};

void PrintTo(const ArgumentCase &c, std::ostream *out) { *out << c.name; }

class SetPasswdArguments : public testing::TestWithParam<ArgumentCase> {};

TEST_P(SetPasswdArguments, SignalTheDaemonWhateverTheOutcome) {
	const ArgumentCase &c = GetParam();
	WriteFixture();
	auto vexd = StartVexd();
	OneEntry entry("alice", kNewHash, kNewLm, kNewNt);
	KLIBErrorSet(0, "", 0);
	const int result = KORAUserSetPasswd(c.users ? entry.users : nullptr, c.hashes ? entry.hash : nullptr,
	                                     c.lm ? entry.lm : nullptr, c.nt ? entry.nt : nullptr, c.n);
	EXPECT_EQ(result, c.result);
	if (result != 0) {
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(vexd->Stop(), std::vector<int>{KORA_VEXD_SIGNAL_ACCOUNTS});
	EXPECT_EQ(ShadowLine("alice"), kAliceShadow);
}

INSTANTIATE_TEST_SUITE_P(Arguments, SetPasswdArguments, testing::ValuesIn(kArgumentCases), CaseName());

// ---- Mends ---------------------------------------------------------------------------------

// The hashes of a call whose account files could not be written are not written by
// the next call either.
TEST(SetPasswdMend, FailedDumpNeverReachesTheFilesLater) {
	WriteFixture();
	MakeReadOnly("/etc");  // the dump cannot create its temporary files
	OneEntry alice("alice", kNewHash, kNewLm, kNewNt);
	EXPECT_EQ(alice.Set(), -1);
	ASSERT_EQ(umount2("/etc", MNT_DETACH), 0);
	OneEntry bob("bob", kNewHash, kNewLm, kNewNt);
	ASSERT_EQ(bob.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ShadowLine("alice"), kAliceShadow);
	EXPECT_EQ(SmbLine("alice"), kAliceSmb);
	EXPECT_EQ(ShadowLine("bob"), std::string("bob:") + kNewHash + ":18000:0:99999:7:::");
}

// A call ended half way (a name that cannot be upper-cased after a stored entry)
// writes nothing, now or later.
TEST(SetPasswdMend, CallEndedHalfWayNeverReachesTheFilesLater) {
	WriteFixture();
	KORAUSER alice{}, broken{};
	alice.szName = const_cast<char *>("alice");
	broken.szName = const_cast<char *>("\xff\xfe");
	KORAUSER *users[] = {&alice, &broken};
	const char *hash[] = {kNewHash, kNewHash};
	const char *lm[] = {kNewLm, kNewLm};
	const char *nt[] = {kNewNt, kNewNt};
	EXPECT_EQ(KORAUserSetPasswd(users, hash, lm, nt, 2), -1);
	EXPECT_EQ(ShadowLine("alice"), kAliceShadow);
	OneEntry bob("bob", kNewHash, kNewLm, kNewNt);
	ASSERT_EQ(bob.Set(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(ShadowLine("alice"), kAliceShadow);
	EXPECT_EQ(SmbLine("alice"), kAliceSmb);
}

}  // namespace
