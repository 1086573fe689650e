// Tests of the line and section writers on a full disk (a tiny tmpfs filled up, and
// /dev/full): every writer fails with 0x0B00 and leaves the file exactly as it was,
// including the two that append in place, and leaves no temporary file behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "file_lines/lines_fixture.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "support/appliance.hpp"

namespace {

using kora::test::Hash;

const char kFullDir[] = "/mnt/full";

struct SpaceCase {
	const char *name;
	std::function<int(const char *path)> write;
};

// 512 lines of 8 bytes fill exactly one page: any growth needs another.
const SpaceCase kSpaceCases[] = {
	{"add line, appended in place",
	 [](const char *path) { return KLIBFileAddLine(path, nullptr, "new", OP_FIND_PREFIX); }},
	{"add line, first", [](const char *path) { return KLIBFileAddLine(path, nullptr, "new", 0); }},
	{"add line before a match",
	 [](const char *path) { return KLIBFileAddLine(path, "k0100=", "new", 0); }},
	{"set line", [](const char *path) { return KLIBFileSetLine(path, "k0100=", "new", 0); }},
	{"delete line", [](const char *path) { return KLIBFileSetLine(path, "k0100=", nullptr, 0); }},
	{"add section",
	 [](const char *path) {
		 Hash pairs{{"a", "1"}};
		 return ErrKLIBFileAddSection(path, "new", pairs.get(), nullptr);
	 }},
	{"set section",
	 [](const char *path) {
		 Hash pairs{{"a", "1"}};
		 return ErrKLIBFileSetSection(path, "s", nullptr, pairs.get(), nullptr);
	 }},
	{"delete section",
	 [](const char *path) { return KLIBFileModifySection(path, "s", nullptr, nullptr, 0, nullptr); }},
};

TEST(FileLinesNoSpace, EveryWriterFailsAndKeepsTheFile) {
	const std::string content = "[s]\n" + kora::test::EightByteLines(510) + "#2345678901\n";
	ASSERT_EQ(content.size(), 4096u);
	std::string path = kora::test::FullTmpfsWith(kFullDir, content);
	for (const SpaceCase &c : kSpaceCases) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(c.write(path.c_str()), -1) << c.name;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE) << c.name;
		EXPECT_EQ(kora::test::ReadFile(path), content) << c.name;
		EXPECT_EQ(kora::test::DataNames(kFullDir), (std::vector<std::string>{"filler", "test.conf"}))
			<< c.name;
	}
}

TEST(FileLinesNoSpace, AppendAfterALastLineWithoutLF) {
	// The LF that completes the last line is cut off again together with the line.
	const std::string content = kora::test::EightByteLines(511) + "k0511=vv";
	std::string path = kora::test::FullTmpfsWith(kFullDir, content);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileAddLine(path.c_str(), nullptr, "new", OP_FIND_PREFIX), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_EQ(kora::test::ReadFile(path), content);
}

TEST(FileLinesNoSpace, PartlyWrittenAppendIsCutOff) {
	// The last page has room for a few bytes: the append starts, then runs out of
	// space. What was written is cut off again.
	const std::string content = kora::test::EightByteLines(511) + "[x]\n";
	ASSERT_EQ(content.size(), 4092u);
	std::string path = kora::test::FullTmpfsWith(kFullDir, content);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileAddLine(path.c_str(), nullptr, "a-line-longer-than-four", OP_FIND_PREFIX), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_EQ(kora::test::ReadFile(path), content);
	Hash pairs{{"a", "1"}};
	KLIBErrorSetCode(0);
	EXPECT_EQ(ErrKLIBFileAddSection(path.c_str(), "new", pairs.get(), nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_EQ(kora::test::ReadFile(path), content);
}

TEST(FileLinesNoSpace, NewFileIsNotLeftHalfMade) {
	kora::test::FullTmpfsWith(kFullDir, kora::test::EightByteLines(512));
	const std::string path = std::string(kFullDir) + "/new.conf";
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileAddLine(path.c_str(), nullptr, "new", 0), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_FALSE(kora::test::FileExists(path));
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileSetLine(path.c_str(), "x", "new", 0), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	EXPECT_FALSE(kora::test::FileExists(path));
}

TEST(FileLinesNoSpace, AppendToDevFull) {
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileAddLine("/dev/full", nullptr, "new", OP_FIND_PREFIX), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
}

TEST(FileLinesNoSpace, RoomAgainAfterwards) {
	// After the failures the same call succeeds once there is room: nothing of the
	// failed attempts is in the way.
	const std::string content = kora::test::EightByteLines(512);
	std::string path = kora::test::FullTmpfsWith(kFullDir, content);
	EXPECT_EQ(KLIBFileAddLine(path.c_str(), nullptr, "new", OP_FIND_PREFIX), -1);
	ASSERT_EQ(unlink((std::string(kFullDir) + "/filler").c_str()), 0);
	EXPECT_EQ(KLIBFileAddLine(path.c_str(), nullptr, "new", OP_FIND_PREFIX), 1);
	EXPECT_EQ(kora::test::ReadFile(path), content + "new\n");
}

}  // namespace
