// The modes of what the library creates are its own, never the caller's umask: a
// table of calls, each run under a umask of 0 and of 022, and the mode, owner and
// kind of what each leaves (docs/files.md lists them all). Then the files that hold
// secrets: whatever mode an older build or a caller left them in, a write keeps
// them from other users.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "account/account_fixture.hpp"
#include "kora/dlnest.h"
#include "kora/error.h"
#include "kora/eventlog.h"
#include "kora/file.h"
#include "kora/ftp.h"
#include "kora/list.h"
#include "kora/lock.h"
#include "kora/user.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

// What a call must leave at one path.
struct Made {
	const char *path;
	// The file type is compared on its own, apart from the permission bits.
	mode_t type;  // S_IFREG or S_IFDIR
	mode_t mode;
};

struct Creation {
	const char *name;
	std::function<void()> stage;  // as root, before the umask is set (may be empty)
	// The stage runs before the umask is set. The result counts as success when it is 0 or more.
	std::function<int()> call;    // its result must be >= 0
	std::vector<Made> made;
};

int AddChrootUser() {
	PKLIBSZLIST names = PslKLIBSzListAlloc(256);
	KLIBSzListPush(&names, "alice");
	// A list holding one name, "alice", is freed once the call returns.
	const int result = KORAFTPAddChrootUser(names);
	KLIBSzListFree(names);
	return result;
}

int GetUser() {
	KORAUSER *user = nullptr;
	// Only the result is checked. The cache files this lookup writes are what the test inspects.
	const int result = KORAUserGet("alice", &user);
	KORAUserFree(user);
	return result;
}

// The same key writer makes a plain file 0644 but SZF_KORA_INFO 0600, and the line writer makes
// the shadow file 0600. The shadow stage removes the file so that the call creates it.
const Creation kCreations[] = {
    {"KeyWriterSettingsFile", nullptr, [] { return KLIBFileSetKeyValue("/etc/new.conf", "k", "v", nullptr); },
     {{"/etc/new.conf", S_IFREG, 0644}}},
    {"KeyWriterMainSettingsFile", nullptr,
     [] { return KLIBFileSetKeyValue(SZF_KORA_INFO, "k", "v", SZ_KORA_INFO_FORMAT); },
     {{SZF_KORA_INFO, S_IFREG, 0600}}},
    {"KeysWriter", nullptr,
     [] {
	     PKLIBSZHASH keys = KLIBSzHashAlloc(256);
	     KLIBSzHashSetValue(&keys, "k", "v");
	     const int result = KLIBFileSetKeys("/etc/new.conf", keys, nullptr, nullptr);
	     KLIBSzHashFree(keys);
	     return result;
     },
     {{"/etc/new.conf", S_IFREG, 0644}}},
    {"LineWriter", nullptr, [] { return KLIBFileAddLine("/etc/new.conf", nullptr, "line", 0); },
     {{"/etc/new.conf", S_IFREG, 0644}}},
    {"LineWriterShadow", [] { unlink(SZF_USER_SHADOW); },
     [] { return KLIBFileAddLine(SZF_USER_SHADOW, nullptr, "x:*:1::::::", 0); },
     {{SZF_USER_SHADOW, S_IFREG, 0600}}},
    {"FtpChrootList", [] { WriteFile("/usr/kora/etc/.keep", ""); }, AddChrootUser,
     {{"/usr/kora/etc/ftpchroot.conf", S_IFREG, 0644}}},
    {"EventLogSettings", nullptr, KORALogSetLogConf, {{"/etc/koralog.conf", S_IFREG, 0644}}},
    {"EventLog", nullptr, [] { return KORALogSet1(1, 1, 0x11100800, "a", "", "", ""); },
     {{"/var/log/korasys.log", S_IFREG, 0600}}},
    {"PlainLog", nullptr, [] { return KLIBErrorLogSet("/var/log/plain.log", "line"); },
     {{"/var/log/plain.log", S_IFREG, 0644}}},
    {"LockFiles", nullptr, [] { return KLIBFileLockCheckDir(); },
     {{"/tmp/lock", S_IFDIR, 0755}, {"/tmp/lock/lock_pw", S_IFREG, 0600}}},
    {"UserCache", WriteSmallFixture, GetUser,
     {{"/tmp/.db.user.name.0966", S_IFREG, 0644},
      {"/tmp/.db.user.shadow.0966", S_IFREG, 0600},
      {"/tmp/.db.user.smb.0966", S_IFREG, 0600},
      {"/tmp/lock/cache.db.user", S_IFREG, 0600}}},
};

// This lets gtest print a case by its name rather than its bytes.
void PrintTo(const Creation &c, std::ostream *out) { *out << c.name; }

class CreatedMode : public testing::TestWithParam<std::tuple<Creation, mode_t>> {};

TEST_P(CreatedMode, IsOursWhateverTheUmask) {
	const auto &[c, mask] = GetParam();
	if (c.stage)
		c.stage();
	const mode_t old = umask(mask);
	// The umask is restored right after the call, before any ASSERT can return early, so later
	// tests run under the old mask.
	const int result = c.call();
	umask(old);
	ASSERT_GE(result, 0) << std::hex << KLIBErrorGet();
	for (const Made &made : c.made) {
		struct stat st{};
		// lstat is used so that a symbolic link at the path fails the type check instead of being
		// followed.
		ASSERT_EQ(lstat(made.path, &st), 0) << made.path;
		EXPECT_EQ(st.st_mode & S_IFMT, made.type) << made.path;
		EXPECT_EQ(st.st_mode & 07777, made.mode) << made.path << " is 0" << std::oct << (st.st_mode & 07777);
		EXPECT_EQ(st.st_uid, 0u) << made.path;
	}
}

std::string CreationName(const testing::TestParamInfo<std::tuple<Creation, mode_t>> &info) {
	// Only the masks 0 and 022 are instantiated, so any nonzero mask gets the "_Umask022" suffix.
	return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == 0 ? "_Umask0" : "_Umask022");
}

// Eleven creations under two masks make 22 tests.
INSTANTIATE_TEST_SUITE_P(Calls, CreatedMode,
                         testing::Combine(testing::ValuesIn(kCreations), testing::Values(mode_t{0}, mode_t{022})),
                         CreationName);

// ---- Files that hold secrets ------------------------------------------------------

struct Secret {
	const char *name;
	const char *path;
	// WriteFile gives the file this mode before the write runs.
	mode_t before;           // the mode it had (as an older build or a wide umask left it)
	std::function<int()> write;
	mode_t after;
};

int SetDownloadPasswords() {
	KORADLNESTINFO info;
	// Zeroing the struct leaves every field except the two passwords empty.
	std::memset(&info, 0, sizeof info);
	std::strcpy(info.szRapidsharePassword, "rs secret");
	std::strcpy(info.szNzbPassword, "nzb secret");
	return KORADlnestInfoSet(&info);
}

// Modes that are too wide are narrowed, for example 0644 or 0666 to 0640 and 0604 to 0600. A
// shadow file already at 0640 keeps that mode.
const Secret kSecrets[] = {
    {"MainSettingsByTheDownloadSetter", SZF_KORA_INFO, 0644, SetDownloadPasswords, 0640},
    {"MainSettingsByTheLockedSetter", SZF_KORA_INFO, 0666, [] { return KORAINFOSetKeyValue("k", "v"); }, 0640},
    {"ShadowByTheLineWriter", SZF_USER_SHADOW, 0644,
     [] { return KLIBFileAddLine(SZF_USER_SHADOW, nullptr, "x:*:1::::::", 0); }, 0640},
    {"ShadowRootsOwnModeKept", SZF_USER_SHADOW, 0640,
     [] { return KLIBFileAddLine(SZF_USER_SHADOW, nullptr, "x:*:1::::::", 0); }, 0640},
    {"SmbPasswdByTheKeyWriter", SZF_USER_SMBPASSWD, 0604,
     [] { return KLIBFileReplaceSubStr(SZF_USER_SMBPASSWD, "old", "new"); }, 0600},
};

void PrintTo(const Secret &c, std::ostream *out) { *out << c.name; }

class SecretFile : public testing::TestWithParam<Secret> {};

TEST_P(SecretFile, IsKeptFromOtherUsers) {
	const Secret &c = GetParam();
	WriteFile(c.path, "old=\"1\"\n", c.before);
	ASSERT_GE(c.write(), 0) << std::hex << KLIBErrorGet();
	struct stat st{};
	ASSERT_EQ(lstat(c.path, &st), 0);
	EXPECT_EQ(st.st_mode & 07777, c.after) << "0" << std::oct << (st.st_mode & 07777);
	// Whatever the expected mode is, other users must have no access and the group may not write.
	EXPECT_EQ(st.st_mode & (S_IRWXO | S_IWGRP), 0u);
}

INSTANTIATE_TEST_SUITE_P(Writes, SecretFile, testing::ValuesIn(kSecrets), CaseName());

}  // namespace
