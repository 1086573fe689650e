// Tests of the backup sets: round trips of both kinds (defaults of an empty
// section, the integer and destination-type keys, NULL strings of each kind), what
// reading passes over, the writes refused with the file unchanged (a second set of
// one name, a rename onto another set, a line break in a value), and the frees.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kora/backup.h"
#include "kora/error.h"
#include "kora/hash.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

using Pairs = std::initializer_list<std::pair<const char *, const char *>>;

struct HashFree {
	void operator()(KLIBSZHASH *h) const { KLIBSzHashFree(h); }
};
struct NetFree {
	void operator()(KORANETBKPCONF *c) const { KORANetBkpConfFree(c); }
};
struct LocalFree {
	void operator()(KORALOCALBKPCONF *c) const { KORALocalBkpConfFree(c); }
};
using Net = std::unique_ptr<KORANETBKPCONF, NetFree>;
using Local = std::unique_ptr<KORALOCALBKPCONF, LocalFree>;

std::unique_ptr<KLIBSZHASH, HashFree> Keys(Pairs pairs) {
	PKLIBSZHASH h = KLIBSzHashAlloc(1024);
	for (const auto &[key, value] : pairs)
		KLIBSzHashSetValue(&h, key, value);
	return std::unique_ptr<KLIBSZHASH, HashFree>(h);
}
Net NetSet(const char *name, Pairs pairs = {}) { return Net(KORANetBkpConfAlloc(name, Keys(pairs).get())); }
Local LocalSet(const char *name, Pairs pairs = {}) {
	return Local(KORALocalBkpConfAlloc(name, Keys(pairs).get()));
}

// Every set of a kind, read back; owns the array.
struct Sets {
	explicit Sets(int kind) : type(kind) { count = KORABackupConfGetAll(&array, kind); }
	~Sets() { KORABackupConfFreeAll(array, count, type == BACKUP_TYPE_NETBKP ? 0 : 1); }
	KORANETBKPCONF *net(int i) const { return static_cast<KORANETBKPCONF *>(array[i]); }
	KORALOCALBKPCONF *local(int i) const { return static_cast<KORALOCALBKPCONF *>(array[i]); }
	int type;
	void **array = nullptr;
	int count = -1;
};

TEST(BackupSets, MissingFileHasNoSet) {
	Sets net(BACKUP_TYPE_NETBKP);
	EXPECT_EQ(net.count, 0);
	EXPECT_EQ(net.array, nullptr);
	EXPECT_EQ(KORABackupConfSectionCount(SZF_LOCALBKP_CONF), 0);
	EXPECT_EQ(KORABackupConfSectionCount(nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

TEST(BackupSets, EmptySectionReadsWithEveryDefault) {
	WriteFile(SZF_NETBKP_CONF, "\tbkp_server=\"before the first section\"\n[Empty]\n[Full]\n\tssh=\"1\"\n");
	Sets sets(BACKUP_TYPE_NETBKP);
	ASSERT_EQ(sets.count, 2);
	const KORANETBKPCONF *empty = sets.net(0);
	EXPECT_STREQ(empty->szName, "Empty");
	EXPECT_EQ(empty->iLastBkpStatus, -1);
	EXPECT_EQ(empty->iServerType, 1);
	EXPECT_EQ(empty->iSsh, 0);
	EXPECT_STREQ(empty->szBkpServer, "");
	EXPECT_STREQ(empty->szBkpApps, "");
	EXPECT_EQ(sets.net(1)->iSsh, 1);
}

TEST(BackupSets, NetworkSetRoundTrip) {
	Net set = NetSet("Daily", {{"bkp_server", "backup.example"}, {"bkp_shares", "music,photo"},
	                           {"server_type", "12"}, {"bkp_module", "NetBackup"}});
	ASSERT_EQ(KORANetBkpConfSetOne(nullptr, set.get()), 0);
	EXPECT_NE(ReadFile(SZF_NETBKP_CONF).find("\tlast_bkp_status=\"-1\"\n"), std::string::npos);
	// A NULL string keeps the section's line.
	free(set->szBkpModule);
	set->szBkpModule = nullptr;
	set->iSsh = 1;
	ASSERT_EQ(KORANetBkpConfSetOne("Daily", set.get()), 0);
	Sets sets(BACKUP_TYPE_NETBKP);
	ASSERT_EQ(sets.count, 1);
	const KORANETBKPCONF *read = sets.net(0);
	EXPECT_STREQ(read->szName, "Daily");
	EXPECT_EQ(read->iLastBkpStatus, -1);
	EXPECT_EQ(read->iServerType, 12);
	EXPECT_EQ(read->iSsh, 1);
	EXPECT_STREQ(read->szBkpServer, "backup.example");
	EXPECT_STREQ(read->szBkpShares, "music,photo");
	EXPECT_STREQ(read->szBkpModule, "NetBackup");
}

// Four processes each add 40 sets of their own to each file and then rewrite each
// of them: all 160 sets of each kind stand afterwards, each once, rewritten.
TEST(BackupWriters, FourProcessesLoseNoSet) {
	constexpr int kWriters = 4, kSets = 40;
	std::vector<pid_t> writers;
	for (int w = 0; w < kWriters; ++w) {
		const pid_t pid = fork();
		if (pid == 0) {
			int failed = 0;
			for (int round : {1, 2})
				for (int i = 0; i < kSets; ++i) {
					const std::string name = "S" + std::to_string(w) + "x" + std::to_string(i);
					const std::string shares = "round" + std::to_string(round);
					const char *old_name = round == 1 ? nullptr : name.c_str();
					Net net = NetSet(name.c_str(), {{"bkp_shares", shares.c_str()}});
					Local local = LocalSet(name.c_str(), {{"bkp_shares", shares.c_str()}});
					failed += KORANetBkpConfSetOne(old_name, net.get()) != 0;
					failed += KORALocalBkpConfSetOne(old_name, local.get()) != 0;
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
	for (int kind : {BACKUP_TYPE_NETBKP, BACKUP_TYPE_LOCALBKP}) {
		Sets sets(kind);
		ASSERT_EQ(sets.count, kWriters * kSets) << kind;
		std::set<std::string> names;
		for (int i = 0; i < sets.count; ++i) {
			const char *name = kind == BACKUP_TYPE_NETBKP ? sets.net(i)->szName : sets.local(i)->szName;
			const char *shares = kind == BACKUP_TYPE_NETBKP ? sets.net(i)->szBkpShares : sets.local(i)->szBkpShares;
			names.insert(name);
			EXPECT_STREQ(shares, "round2") << name;
		}
		EXPECT_EQ(names.size(), static_cast<size_t>(kWriters * kSets));
	}
}

// The files' modes are ours, never the caller's umask: the network sets hold every
// server's password (root's 0600), the local sets root's 0644; a file an older
// build left readable by others is brought to its mode by the next write.
TEST(BackupSets, ModesWhateverTheUmask) {
	WriteFile(SZF_NETBKP_CONF, "[Old]\n\tserver_pass=\"secret\"\n", 0644);
	const int status = RunInChild([] {
		umask(0);
		Net net = NetSet("Daily", {{"server_pass", "pw"}});
		Local local = LocalSet("Daily");
		return KORANetBkpConfSetOne(nullptr, net.get()) == 0 &&
		               KORALocalBkpConfSetOne(nullptr, local.get()) == 0
		           ? 0
		           : 1;
	});
	ASSERT_EQ(status, 0);
	for (const auto &[path, mode] : {std::pair{SZF_NETBKP_CONF, 0600u}, std::pair{SZF_LOCALBKP_CONF, 0644u}}) {
		struct stat st{};
		ASSERT_EQ(stat(path, &st), 0) << path;
		EXPECT_EQ(st.st_mode & 07777, mode) << path;
		EXPECT_EQ(st.st_uid, 0u) << path;
	}
}

TEST(BackupSets, LocalDestinationTypesAndNullStrings) {
	Local usb = LocalSet("ToUsb", {{"dest_share", "usbbackup"}, {"dest_id", "old"}});
	usb->iDestType = LOCALBKP_DEST_USBBKP;
	free(usb->szDestId);
	usb->szDestId = nullptr;  // written as ""
	Local other = LocalSet("Other");
	other->iDestType = 7;
	ASSERT_EQ(KORALocalBkpConfSetOne(nullptr, usb.get()), 0);
	ASSERT_EQ(KORALocalBkpConfSetOne("", other.get()), 0);
	const std::string text = ReadFile(SZF_LOCALBKP_CONF);
	EXPECT_NE(text.find("\tdest_type=\"usbbkp\"\n"), std::string::npos);
	EXPECT_NE(text.find("\tdest_type=\"\"\n"), std::string::npos);
	EXPECT_NE(text.find("\tdest_id=\"\"\n"), std::string::npos);
	Sets sets(2);  // any type but the network one reads the local file
	ASSERT_EQ(sets.count, 2);
	EXPECT_EQ(sets.local(0)->iDestType, LOCALBKP_DEST_USBBKP);
	EXPECT_STREQ(sets.local(0)->szDestShare, "usbbackup");
	EXPECT_STREQ(sets.local(0)->szDestId, "");
	EXPECT_EQ(sets.local(1)->iDestType, -1);
}

TEST(BackupSets, RenameKeepsTheKeysTheRecordDoesNotCarry) {
	WriteFile(SZF_NETBKP_CONF, "[A]\n\tbkp_server=\"old\"\n\tcustom=\"kept\"\n[C]\n\tbkp_server=\"c\"\n");
	Net b = NetSet("B", {{"bkp_server", "new"}});
	ASSERT_EQ(KORANetBkpConfSetOne("A", b.get()), 0);
	const std::string text = ReadFile(SZF_NETBKP_CONF);
	EXPECT_EQ(text.find("[A]"), std::string::npos);
	EXPECT_NE(text.find("\tcustom=\"kept\"\n"), std::string::npos);
	Sets sets(BACKUP_TYPE_NETBKP);
	ASSERT_EQ(sets.count, 2);
	EXPECT_STREQ(sets.net(0)->szName, "B");
	EXPECT_STREQ(sets.net(0)->szBkpServer, "new");
	EXPECT_STREQ(sets.net(1)->szName, "C");
}

// Writes refused with the file as it was.
struct RefusedCase {
	const char *name;
	const char *old_name;
	const char *set_name;
	const char *server;  // bkp_server of the record
	int code;
};

const RefusedCase kRefusedCases[] = {
    {"NewSetUnderAnExistingName", nullptr, "A", "x", KLIB_ERR_BAD_PARAMETER},
    {"OldNameOfAnEmptySectionTakesTheNewSetPath", "Empty", "Empty", "x", KLIB_ERR_BAD_PARAMETER},
    {"RenameOntoAnotherSet", "A", "B", "x", KLIB_ERR_BAD_PARAMETER},
    {"NewlineInAValue", "A", "A", "x\n[Evil]\n\tssh=\"1\"", KLIB_ERR_BAD_PARAMETER},
    {"CarriageReturnInAName", nullptr, "New\r", "x", KLIB_ERR_BAD_PARAMETER},
    {"EmptyName", nullptr, "", "x", KLIB_ERR_BAD_PARAMETER},
};

void PrintTo(const RefusedCase &c, std::ostream *out) { *out << c.name; }

class BackupRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(BackupRefused, FileUnchanged) {
	const RefusedCase &c = GetParam();
	const std::string before = "[A]\n\tbkp_server=\"a\"\n[B]\n\tbkp_server=\"b\"\n[Empty]\n";
	WriteFile(SZF_NETBKP_CONF, before);
	Net set = NetSet("placeholder", {{"bkp_server", c.server}});
	free(set->szName);
	set->szName = strdup(c.set_name);
	EXPECT_EQ(KORANetBkpConfSetOne(c.old_name, set.get()), -1);
	EXPECT_EQ(KLIBErrorGet(), c.code);
	EXPECT_EQ(ReadFile(SZF_NETBKP_CONF), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupRefused, testing::ValuesIn(kRefusedCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(BackupSets, RefusedNewSetCreatesNoFile) {
	Local set = LocalSet("New", {{"bkp_shares", "a\nb"}});
	EXPECT_EQ(KORALocalBkpConfSetOne(nullptr, set.get()), -1);
	EXPECT_FALSE(FileExists(SZF_LOCALBKP_CONF));
}

TEST(BackupSets, FreeAllWithABadTypeFreesNothing) {
	WriteFile(SZF_LOCALBKP_CONF, "[One]\n");
	void **array = nullptr;
	ASSERT_EQ(KORABackupConfGetAll(&array, BACKUP_TYPE_LOCALBKP), 1);
	KORABackupConfFreeAll(array, 1, 2);
	EXPECT_TRUE(SyslogContains("Failed to free backup conf struct due to bad backup type [2]!"));
	EXPECT_NE(array[0], nullptr);  // still there: freed below by its own kind
	KORABackupConfFreeAll(array, 1, BACKUP_TYPE_LOCALBKP);
	KORABackupConfFreeAll(nullptr, 3, BACKUP_TYPE_NETBKP);
	EXPECT_EQ(KORABackupConfGetAll(nullptr, 0), -1);
}

}  // namespace
