// Tests of KLIBFileSetLine: which one line is replaced or deleted under the OP_*
// flags, files with and without a final LF, a missing file, refused input, and the
// owner and mode that the rewrite keeps.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_lines/lines_fixture.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "support/appliance.hpp"

namespace {

using kora::test::kDir;
using kora::test::kFile;

// One row: the file before, what to look for and how (flags), the return (1 when a line was
// replaced or deleted, 0 when none matched) and the exact file after.
struct SetLineCase {
	const char *name;
	const char *before;   // nullptr: no file
	const char *pattern;
	const char *line;     // nullptr: delete
	int flags;
	int result;
	int code;             // the error code afterwards (0: none set)
	const char *after;
};

// A "#smmsp:x:25:" line comes before the real "smmsp:" line, so the head-match rows show that only
// the line beginning with the pattern is taken.
const char kGroup[] = "root:x:0:\n#smmsp:x:25:\nsmmsp:x:25:\nusers:x:100:\n";

// A missing file counts as a success: the replace row makes a file holding just the new line, and
// the delete row leaves an empty one. In the CRLF row "a\r" matches the tail of "ba\r", because
// the CR belongs to the line and the LF does not; the new line ends in LF alone.
const SetLineCase kSetLineCases[] = {
	{"replace the head match, not the comment", kGroup, "smmsp:", "smmsp:x:25:admin",
	 OP_MATCH_HEAD, 1, 0, "root:x:0:\n#smmsp:x:25:\nsmmsp:x:25:admin\nusers:x:100:\n"},
	{"delete the head match", kGroup, "smmsp:", nullptr, OP_MATCH_HEAD, 1, 0,
	 "root:x:0:\n#smmsp:x:25:\nusers:x:100:\n"},
	{"replace the first", "a1\nb\na2\n", "a", "z", 0, 1, 0, "z\nb\na2\n"},
	{"replace the last", "a1\nb\na2\n", "a", "z", OP_FIND_LAST, 1, 0, "a1\nb\nz\n"},
	{"delete the first", "a1\nb\na2\n", "a", nullptr, 0, 1, 0, "b\na2\n"},
	{"delete the last", "a1\nb\na2\n", "a", nullptr, OP_FIND_LAST, 1, 0, "a1\nb\n"},
	{"replace a last line without LF", "a\nb", "b", "z", 0, 1, 0, "a\nz\n"},
	{"delete a last line without LF", "a\nb", "b", nullptr, 0, 1, 0, "a\n"},
	{"delete before a last line without LF", "a\nb", "a", nullptr, 0, 1, 0, "b"},
	{"replace by an empty line", "a\nb\nc\n", "b", "", 0, 1, 0, "a\n\nc\n"},
	{"delete the only line", "a\n", "a", nullptr, 0, 1, 0, ""},
	{"tail", "ab\nba\n", "a", "z", OP_MATCH_TAIL, 1, 0, "ab\nz\n"},
	{"tail of a CRLF line does not see the LF", "ab\r\nba\r\n", "a\r", "z", OP_MATCH_TAIL, 1, 0,
	 "ab\r\nz\n"},
	{"head", "ba\nab\n", "a", "z", OP_MATCH_HEAD, 1, 0, "ba\nz\n"},
	{"no case", "#X\nx=1\nX=2\n", "X=", "x=3", OP_MATCH_NOCASE | OP_FIND_LAST, 1, 0,
	 "#X\nx=1\nx=3\n"},
	{"no match", "a\nb\n", "x", "z", 0, 0, KLIB_ERR_NOT_FOUND, "a\nb\n"},
	{"only a comment matches", "#a\nb\n", "a", "z", 0, 0, KLIB_ERR_NOT_FOUND, "#a\nb\n"},
	{"empty file", "", "a", "z", 0, 0, KLIB_ERR_NOT_FOUND, ""},
	{"missing file", nullptr, "a", "z", 0, 1, 0, "z\n"},
	{"missing file, delete", nullptr, "a", nullptr, 0, 1, 0, ""},
};

// The file must exist after every row, even after deleting from a missing file, and test.conf must
// be the only data name left in the directory.
TEST(FileSetLine, Table) {
	for (const SetLineCase &c : kSetLineCases) {
		kora::test::PutFile(c.before);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileSetLine(kFile, c.pattern, c.line, c.flags), c.result) << c.name;
		EXPECT_EQ(KLIBErrorGet(), c.code) << c.name;
		EXPECT_TRUE(kora::test::FileExists(kFile)) << c.name;
		EXPECT_EQ(kora::test::ReadFile(kFile), c.after) << c.name;
		EXPECT_EQ(kora::test::DataNames(kDir), std::vector<std::string>{"test.conf"}) << c.name;
	}
}

// When nothing matches, the inode stays the same: the file is not rewritten.
TEST(FileSetLine, NoMatchLeavesTheFileItself) {
	kora::test::PutFile("a\n");
	kora::test::FileIdentity old = kora::test::Identify(kFile);
	EXPECT_EQ(KLIBFileSetLine(kFile, "x", "z", 0), 0);
	EXPECT_EQ(kora::test::Identify(kFile).inode, old.inode);
}

struct RefusedSetLine {
	const char *name;
	const char *file;
	const char *pattern;
	const char *line;
	int flags;
};

// A line holding a CR or LF is refused, since it would write more than the one line; in the LF row
// a second line would follow "z".
const RefusedSetLine kRefusedSetLine[] = {
	{"NULL file", nullptr, "a", "z", 0},
	{"NULL pattern", kFile, nullptr, "z", 0},
	{"negative flags", kFile, "a", "z", -4},
	{"LF in the line", kFile, "a", "z\nroot::0:0::/:/bin/sh", 0},
	{"CR in the line", kFile, "a", "z\r", 0},
	{"CRLF at the end", kFile, "a", "z\r\n", 0},
};

// Each row must fail with KLIB_ERR_BAD_PARAMETER and leave "a\nb\n" unchanged.
TEST(FileSetLine, RefusedInput) {
	for (const RefusedSetLine &c : kRefusedSetLine) {
		kora::test::PutFile("a\nb\n");
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileSetLine(c.file, c.pattern, c.line, c.flags), -1) << c.name;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.name;
		EXPECT_EQ(kora::test::ReadFile(kFile), "a\nb\n") << c.name;
	}
}

// The replace must keep uid 1000, gid 1001 and mode 0600, which differ from the caller's.
TEST(FileSetLine, RewriteKeepsOwnerAndMode) {
	kora::test::PutFile("a\nb\n", 0600);
	ASSERT_EQ(chown(kFile, 1000, 1001), 0);
	EXPECT_EQ(KLIBFileSetLine(kFile, "a", "z", 0), 1);
	kora::test::FileIdentity now = kora::test::Identify(kFile);
	EXPECT_EQ(now.uid, 1000u);
	EXPECT_EQ(now.gid, 1001u);
	EXPECT_EQ(now.mode & 07777, 0600u);
}

// A directory and a path under a missing directory both give KLIB_ERR_OPEN, unlike a missing file
// in an existing directory, which the table rows create.
TEST(FileSetLine, DirectoryAndUnopenableFile) {
	mkdir("/tmp/adir", 0755);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileSetLine("/tmp/adir", "a", "z", 0), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileSetLine("/tmp/no/such/dir/file", "a", "z", 0), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
}

}  // namespace
