// What a user rename that dumps smb.conf leaves: a hand-made smb.conf keeps every
// section it did not have to change byte for byte, and no share opens to guests; a
// build killed half way leaves no cache, and the next rename still writes every share
// back. (The rename is driven through the user and share functions: see
// RenameUserAndDumpShares.)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kora/error.h"
#include "share/share_fixture.hpp"
#include "share/share_scale_fixture.hpp"
#include "support/appliance.hpp"
#include "support/faults.hpp"

namespace {

using namespace kora::test;

const char kSmbConf[] = "/usr/kora/etc/smb.conf";

// Sections written by hand, none of which the rename has to change.
const char *const kHandMade[] = {
    "[notes]\n"
    "# kept for the team\n"
    "   path = /volume1/notes\n"
    "   read list = bob\n"
    "   ; writeable = yes\n"
    "   guest ok = no\n"
    "   writeable = no\n"
    "\n",
    "[plain]\n"
    "\tpath = /volume1/plain\n"
    "\tcomment = no guest keys at all\n",
    "[rw]\n"
    "\tpath = /volume1/rw\n"
    "\tguest ok = no\n"
    "\twriteable = yes\n"
    "\tcreate mask = 0770\n",
    "[backup$]\n"
    "\tpath = /volume1/backup\n"
    "\tbrowseable = no\n",
};

TEST(ShareRename, HandMadeSectionsSurviveByteForByte) {
	std::string conf = kGlobalSection;
	for (const char *section : kHandMade)
		conf += section;
	conf += "[team]\n\tpath = /volume1/team\n\twrite list = alice,bob\n\tguest ok = no\n\twriteable = no\n";
	WriteShareFixture(conf);
	ASSERT_TRUE(RenameUserAndDumpShares("ALICE", "alicia")) << std::hex << KLIBErrorGet();
	const std::string dumped = ReadFile(kSmbConf);
	for (const char *section : kHandMade) {
		std::string header(section, std::string(section).find('\n'));
		EXPECT_EQ(SectionOf(dumped, header), section) << header;
	}
	EXPECT_NE(SectionOf(dumped, "[team]").find("\twrite list=nobody,alicia,bob,nobody\n"), std::string::npos)
	    << dumped;
	EXPECT_EQ(dumped.find("guest ok=yes"), std::string::npos) << dumped;
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	for (const std::string &name : ShareNames(db.get())) {
		std::string key = name;
		for (char &c : key)
			c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
		EXPECT_EQ(GetShare(db.get(), key)->fType, SHARE_FTYPE_NO_GUEST) << name;
	}
}

// The share build is killed while it stores: no cache is left live, and the rename
// that follows builds it afresh and writes every share back.
TEST(ShareRename, AfterABuildKilledHalfWayEveryShareIsWrittenBack) {
	ScaleSpec spec;
	spec.users = 200;
	spec.domain_users = 10;
	spec.domain_groups = 2;
	spec.groups = 20;
	spec.big_groups = 0;
	WriteScaleFixture(spec);
	const int shares = 20000;
	WriteFile(kSmbConf, ScaleSmbConf(shares, spec.users, spec.groups));
	const std::string renamed = ScaleUserName(0);
	ASSERT_TRUE(UserDb(KORAUserDBOpenDefault()) && GroupDb(KORAGroupDBOpenDefault()));
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0)
		_exit(KORAShareDBOpenDefault() != nullptr ? 0 : 1);
	for (int i = 0; i < 200000 && FileSize(BuildFilePath(".db.korashare.0966", ".db.korashare.0966")) < 256 * 1024; ++i)
		std::this_thread::sleep_for(std::chrono::microseconds(50));
	kill(child, SIGKILL);
	int status = 0;
	waitpid(child, &status, 0);
	ASSERT_TRUE(WIFSIGNALED(status)) << "the build ended before it could be killed";
	EXPECT_FALSE(FileExists("/tmp/.db.korashare.0966"));
	std::string upper = renamed;
	for (char &c : upper)
		c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
	ASSERT_TRUE(RenameUserAndDumpShares(upper, "renamed")) << std::hex << KLIBErrorGet();
	const std::string dumped = ReadFile(kSmbConf);
	EXPECT_EQ(Sections(dumped).size(), static_cast<size_t>(shares) + 1);
	EXPECT_EQ(dumped.find("," + renamed + ","), std::string::npos);
	EXPECT_NE(dumped.find(",renamed,"), std::string::npos);
}

// A deletion whose dump fails is not kept by the cache: smb.conf never took it, so
// the share must still be listed, and the next dump that succeeds must not drop it.
TEST(ShareDump, FailedDumpLeavesNoChangeInTheCache) {
	WriteShareFixture(std::string(kGlobalSection) + "[music]\npath=/volume1/music\nguest ok=no\nwriteable=no\n" +
	                  "[photo]\npath=/volume1/photo\nguest ok=no\nwriteable=no\n");
	MakeRenameBusy(kSmbConf, ReadFile(kSmbConf), 0644);
	{
		ShareDb db(KORAShareDBOpenDefault());
		ASSERT_TRUE(db);
		ASSERT_EQ(KORAShareDBDelete(db.get(), "photo"), 0) << std::hex << KLIBErrorGet();
		EXPECT_EQ(KORAShareDBDump(db.get()), -1);
	}
	ShareDb db(KORAShareDBOpenDefault());
	ASSERT_TRUE(db);
	EXPECT_EQ(ShareNames(db.get()), (std::vector<std::string>{"music", "photo"}));
}

}  // namespace
