// What lies beside the files the writers replace is not theirs to remove: an
// administrator's copies ("passwd.backup", "smb.conf.before" ...), an older release's
// temporary file (named like a copy) and the account tools' lock-taking file
// "/etc/passwd.<pid>" outlive a user dump, a share change and its dump, an auto-block
// add and the undo of an account change a kill left. A temporary file a killed writer
// left is still removed by each of them, and nothing named after one stays in /etc.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "autoblock/autoblock_fixture.hpp"
#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "kora/autoblock.h"
#include "kora/error.h"
#include "kora/lock.h"
#include "kora/share.h"
#include "kora/user.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"
#include "userset/change_fixture.hpp"
#include "userset/userset_fixture.hpp"

namespace {

using namespace kora::test;

// A file beside one the writers replace, made before the call.
struct Beside {
	const char *path;
	const char *copy_of;  // made as `cp -p` makes it; nullptr: `text` with mode 0600
	const char *text;
};

const Beside kBeside[] = {
    {"/etc/passwd.backup", "/etc/passwd", nullptr},
    {"/etc/shadow.before", "/etc/shadow", nullptr},
    {"/usr/kora/etc/private/smbpasswd.backup", "/usr/kora/etc/private/smbpasswd", nullptr},
    {"/usr/kora/etc/smb.conf.backup", kSmbConf, nullptr},
    {"/usr/kora/etc/smb.conf.before", kSmbConf, nullptr},
    {"/etc/koraIPs.deny.backup", kBlockList, nullptr},
    // the account tools write their pid there before they link it to passwd.lock
    {"/etc/passwd.123456", nullptr, "123456"},
    // an older release's temporary file: nothing tells it from a copy so named
    {"/etc/shadow.Ab3dE9", nullptr, "alice:$1$old$:19000:0:99999:7:::\n"},
};

// The files beside, made now: their texts.
std::vector<std::string> MakeTheFilesBeside() {
	std::vector<std::string> texts;
	for (const Beside &file : kBeside) {
		struct stat st {};
		if (file.copy_of != nullptr) {
			EXPECT_EQ(stat(file.copy_of, &st), 0) << file.copy_of;
			WriteFile(file.path, ReadFile(file.copy_of), st.st_mode & 07777);
		} else {
			WriteFile(file.path, file.text, 0600);
		}
		texts.push_back(ReadFile(file.path));
	}
	return texts;
}

// A writer of `path` (in `dir`, named `name`) killed once its temporary file is made:
// nothing cleans up after it.
void LeaveAKilledWriterOf(const std::string &dir, const std::string &name) {
	const std::string path = dir + "/" + name;
	const pid_t child = fork();
	if (child == 0) {
		kora::AtomicFile out;
		_exit(out.open(path.c_str(), kora::FileAttributes::process_owned(0600)).ok() && out.write("half", 4).ok() ? 0 : 1);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_EQ(status, 0);
	ASSERT_FALSE(TempFilesOf(dir, name).empty()) << path;
}

// The undo's case: a rename of alice killed at its second replacement, the intent
// record's second write, so the record names the files without their moves (the
// change is undone) and the dumps' temporary files wait beside them.
void LeaveAKilledRename() {
	ASSERT_TRUE(KilledAt(2, [] { return Call({{"alice", "alice2", nullptr, 1026}}).Set(); }));
	ASSERT_EQ(ReadFile(kora::kChangeRecordPath).find("move "), std::string::npos);
	ASSERT_FALSE(LeftTemporaryFiles().empty());
}

struct Case {
	const char *name;
	void (*leave)();  // what a killed writer leaves before the call
	void (*call)();
};

const Case kCases[] = {
    {"UserDump", [] { LeaveAKilledWriterOf("/etc", "shadow"); },
     [] { Dump(KLIB_LOCK_REQ_PW_GR_SMB_EX, KORAUserDBOpenDefault, KORAUserDBDump, KORAUserDBClose); }},
    {"ShareChangeAndDump", [] { LeaveAKilledWriterOf("/usr/kora/etc", "smb.conf"); },
     [] {
	     Locked(kShareWriter, [] {
		     ShareDb db(KORAShareDBOpenDefault());
		     ASSERT_TRUE(db);
		     ASSERT_TRUE(ChangeComment(db.get(), "DOCS", "set after"));
		     EXPECT_EQ(KORAShareDBDump(db.get()), 0) << std::hex << KLIBErrorGet();
	     });
	     EXPECT_NE(SectionOf(ReadFile(kSmbConf), "[docs]").find("comment=\"set after\""), std::string::npos);
     }},
    {"AutoBlockAdd",
     [] {
	     WriteBlockSettings(0);
	     LeaveAKilledWriterOf("/etc", "koraIPs.deny");
     },
     [] {
	     EXPECT_EQ(KORAAutoBlockIPAdd("10.0.0.1"), 0) << std::hex << KLIBErrorGet();
	     EXPECT_EQ(ReadBlockList().size(), 2u);
     }},
    // the lookup takes the account locks, which settle the change first
    {"UndoOfAKilledUserRename", LeaveAKilledRename,
     [] {
	     KORAUSER *alice = nullptr;
	     ASSERT_EQ(KORAUserGet("alice", &alice), 0) << std::hex << KLIBErrorGet();
	     KORAUserFree(alice);
	     EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
	     EXPECT_EQ(UserStateOf("alice", "alice2"), "alice");  // undone
     }},
};

void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

class FilesBeside : public testing::TestWithParam<Case> {};

TEST_P(FilesBeside, OutliveTheWriterWhileAKilledWritersFileGoes) {
	const Case &c = GetParam();
	WriteKillFixture();
	WriteFile(kBlockList, EncodeBlockList({{static_cast<int32_t>(time(nullptr)), "10.0.0.9"}}), 0644);
	const std::vector<std::string> texts = MakeTheFilesBeside();
	ASSERT_NO_FATAL_FAILURE(c.leave());

	c.call();
	for (size_t i = 0; i < std::size(kBeside); ++i) {
		const bool kept = FileExists(kBeside[i].path);
		EXPECT_TRUE(kept) << kBeside[i].path << " was removed";
		if (kept) {
			EXPECT_EQ(ReadFile(kBeside[i].path), texts[i]) << kBeside[i].path;
		}
	}
	EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>());
	EXPECT_EQ(TempFilesOf("/etc", "koraIPs.deny"), std::vector<std::string>());
}

INSTANTIATE_TEST_SUITE_P(Writers, FilesBeside, testing::ValuesIn(kCases), CaseName());

// ---- Nothing named after a temporary file stays --------------------------------------

// The names in /etc made after a temporary file: the writers' own (the intent
// record's included), a temporary file of one, a lock file beside one.
std::vector<std::string> TemporaryNamesInEtc() {
	std::vector<std::string> found;
	for (const std::string &name : DirNames("/etc"))
		if (name.find(".kora-tmp.") != std::string::npos)
			found.push_back(name);
	return found;
}

int RenameBobToRsync() { return Call({{"bob", "rsync", "bobpass", 1027}}).Set(); }
int RenameAlice() { return Call({{"alice", "alice2", nullptr, 1026}}).Set(); }

// A change killed at its n-th replacement, which left a file named after a temporary one.
void LeaveAKill(int n, int (*change)()) {
	ASSERT_TRUE(KilledAt(n, change));
	ASSERT_FALSE(TemporaryNamesInEtc().empty());
}

struct Leftover {
	const char *name;
	void (*before)();
	int (*call)();
};

const Leftover kLeftovers[] = {
    // the rsync daemon's files are staged under their temporary names, and a secret
    // appended to the staged copy
    {"ARenameToAnRsyncAccount", [] {}, RenameBobToRsync},
    {"ARenameWhereTheSecretsFileLineIsMissing",
     [] { WriteFile("/etc/rsyncd.conf", "uid = root\nauth users = root\n"); }, RenameBobToRsync},
    // killed at the intent record's first write and at its second (with the moves),
    // then the next change of the files
    {"AChangeAfterAKillAtTheRecordsFirstWrite", [] { LeaveAKill(1, RenameAlice); }, RenameAlice},
    {"AChangeAfterAKillAtTheRecordsSecondWrite", [] { LeaveAKill(2, RenameAlice); }, RenameAlice},
    // killed while the staged copy of rsyncd.conf was being rewritten, then undone
    {"AnUndoAfterAKillInAStagedCopysRewrite", [] { LeaveAKill(2, RenameBobToRsync); },
     [] {
	     KORAUSER *carol = nullptr;
	     const int result = KORAUserGet("carol", &carol);
	     KORAUserFree(carol);
	     return result;
     }},
};

void PrintTo(const Leftover &c, std::ostream *out) { *out << c.name; }

class TemporaryFiles : public testing::TestWithParam<Leftover> {};

TEST_P(TemporaryFiles, LeaveNothingNamedAfterThemOnceTheNextCallEnds) {
	const Leftover &c = GetParam();
	WriteKillFixture();
	ASSERT_NO_FATAL_FAILURE(c.before());
	ASSERT_EQ(c.call(), 0) << std::hex << KLIBErrorGet();
	EXPECT_EQ(TemporaryNamesInEtc(), std::vector<std::string>());
	EXPECT_EQ(LeftTemporaryFiles(), std::vector<std::string>());
	EXPECT_FALSE(FileExists(kora::kChangeRecordPath));
}

INSTANTIATE_TEST_SUITE_P(Writers, TemporaryFiles, testing::ValuesIn(kLeftovers), CaseName());

}  // namespace
