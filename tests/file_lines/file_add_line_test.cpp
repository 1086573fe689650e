// Tests of KLIBFileAddLine: where the new line goes (before or after the matching
// line, first, appended), files with and without a final LF, the OP_* flags, a
// missing file, refused input, and what a rewrite keeps (owner, mode) and leaves
// behind (no temporary file).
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

// One row of FileAddLine.Table: the file is set up from before, KLIBFileAddLine is called with
// pattern, the line "new" and flags, and the return value, the error code and the file's contents
// are then compared with result, code and after.
struct AddLineCase {
	const char *name;
	const char *before;   // the file's contents; nullptr: no file
	const char *pattern;  // nullptr: no pattern
	// OP_* bits as the rows use them: OP_FIND_PREFIX puts the line after the match (or appends
	// when there is no pattern), OP_FIND_LAST takes the last match instead of the first, and the
	// OP_MATCH_* bits change how a line is compared with the pattern.
	int flags;
	// 1 when the line was added, 0 when the pattern matched no line (the file then stays as it
	// was).
	int result;
	int code;             // the error code afterwards (0: none set)
	const char *after;    // the file's contents afterwards
};

// The new line is always "new".
const AddLineCase kAddLineCases[] = {
	{"before the match", "a\nb\nc\n", "b", 0, 1, 0, "a\nnew\nb\nc\n"},
	{"after the match", "a\nb\nc\n", "b", OP_FIND_PREFIX, 1, 0, "a\nb\nnew\nc\n"},
	{"no match", "a\nb\nc\n", "x", 0, 0, KLIB_ERR_NOT_FOUND, "a\nb\nc\n"},
	{"no match, after", "a\nb\nc\n", "x", OP_FIND_PREFIX, 0, KLIB_ERR_NOT_FOUND, "a\nb\nc\n"},
	{"after a last line without LF", "a\nb\nc", "c", OP_FIND_PREFIX, 1, 0, "a\nb\nc\nnew\n"},
	{"before a last line without LF", "a\nb\nc", "c", 0, 1, 0, "a\nb\nnew\nc"},
	{"after the first of two", "x1\nb\nx2\n", "x", OP_FIND_PREFIX, 1, 0, "x1\nnew\nb\nx2\n"},
	{"before the last match", "x1\nb\nx2\n", "x", OP_FIND_LAST, 1, 0, "x1\nb\nnew\nx2\n"},
	{"after the last match", "x1\nb\nx2\n", "x", OP_FIND_LAST | OP_FIND_PREFIX, 1, 0,
	 "x1\nb\nx2\nnew\n"},
	{"comments never match", "#b\n;b\nb\n", "b", 0, 1, 0, "#b\n;b\nnew\nb\n"},
	{"an indented comment is a line", " #b\nb\n", "#b", 0, 1, 0, "new\n #b\nb\n"},
	{"head", "ab\nba\n", "b", OP_MATCH_HEAD, 1, 0, "ab\nnew\nba\n"},
	{"tail", "ba\nab\n", "b", OP_MATCH_TAIL, 1, 0, "ba\nnew\nab\n"},
	{"tail of a last line without LF", "ba\nab", "b", OP_MATCH_TAIL, 1, 0, "ba\nnew\nab"},
	{"head wins over tail", "xb\nbx\n", "b", OP_MATCH_HEAD | OP_MATCH_TAIL, 1, 0,
	 "xb\nnew\nbx\n"},
	{"case matters", "B\nb\n", "b", 0, 1, 0, "B\nnew\nb\n"},
	{"no case", "A\nB\nb\n", "b", OP_MATCH_NOCASE, 1, 0, "A\nnew\nB\nb\n"},
	{"no case, UTF-8", "x\nSTRASSE=1\n", "straße", OP_MATCH_NOCASE | OP_MATCH_HEAD, 1, 0,
	 "x\nnew\nSTRASSE=1\n"},
	// U+0390 upper-cases to three code points: the pattern grows from 8 to 24 bytes.
	{"no case, pattern grows", "x\n\u0399\u0308\u0301\u0399\u0308\u0301\u0399\u0308\u0301"
	 "\u0399\u0308\u0301\n", "\u0390\u0390\u0390\u0390", OP_MATCH_NOCASE, 1, 0,
	 "x\nnew\n\u0399\u0308\u0301\u0399\u0308\u0301\u0399\u0308\u0301\u0399\u0308\u0301\n"},
	{"unknown bits ignored", "a\nb\n", "b", 0x1000, 1, 0, "a\nnew\nb\n"},
	{"empty pattern matches the first line", "#c\na\nb\n", "", 0, 1, 0, "#c\nnew\na\nb\n"},
	{"pattern in an empty file", "", "a", 0, 0, KLIB_ERR_NOT_FOUND, ""},
	{"first", "a\nb\n", nullptr, 0, 1, 0, "new\na\nb\n"},
	{"first, file without LF", "a", nullptr, 0, 1, 0, "new\na"},
	{"first in an empty file", "", nullptr, 0, 1, 0, "new\n"},
	{"first, OP_FIND_LAST ignored", "a\nb\n", nullptr, OP_FIND_LAST, 1, 0, "new\na\nb\n"},
	{"appended", "a\nb\n", nullptr, OP_FIND_PREFIX, 1, 0, "a\nb\nnew\n"},
	{"appended after a last line without LF", "a\nb", nullptr, OP_FIND_PREFIX, 1, 0,
	 "a\nb\nnew\n"},
	{"appended to an empty file", "", nullptr, OP_FIND_PREFIX, 1, 0, "new\n"},
	{"appended after an empty last line", "a\n\n", nullptr, OP_FIND_PREFIX, 1, 0, "a\n\nnew\n"},
	{"CRLF file, the CR stays", "a\r\nb\r\n", "b", OP_FIND_PREFIX, 1, 0, "a\r\nb\r\nnew\n"},
	{"missing file", nullptr, "b", 0, 1, 0, "new\n"},
	{"missing file, no pattern", nullptr, nullptr, OP_FIND_PREFIX, 1, 0, "new\n"},
};

// Each row runs on a fresh file written by PutFile, so no row depends on what an earlier row left
// behind.
TEST(FileAddLine, Table) {
	for (const AddLineCase &c : kAddLineCases) {
		kora::test::PutFile(c.before);
		// The code is cleared first so that a row expecting 0 shows the call set no error, rather
		// than passing because of an earlier one.
		KLIBErrorSetCode(0);
		// For example, "after the match" starts from "a\nb\nc\n" with pattern "b" and
		// OP_FIND_PREFIX, and must end as "a\nb\nnew\nc\n".
		EXPECT_EQ(KLIBFileAddLine(kFile, c.pattern, "new", c.flags), c.result) << c.name;
		EXPECT_EQ(KLIBErrorGet(), c.code) << c.name;
		EXPECT_EQ(kora::test::ReadFile(kFile), c.after) << c.name;
		// Never a temporary file left beside it.
		EXPECT_EQ(kora::test::DataNames(kDir), std::vector<std::string>{"test.conf"}) << c.name;
	}
}

// An empty new line is valid input: it is written as a bare LF before the matching line.
TEST(FileAddLine, EmptyLineIsAdded) {
	kora::test::PutFile("a\nb\n");
	EXPECT_EQ(KLIBFileAddLine(kFile, "b", "", 0), 1);
	EXPECT_EQ(kora::test::ReadFile(kFile), "a\n\nb\n");
}

// Arguments that must fail with KLIB_ERR_BAD_PARAMETER before the file is read or written.
struct RefusedAddLine {
	const char *name;
	const char *file;
	const char *line;
	int flags;
};

// Refused before the file is touched: a line break in the line would add lines.
const RefusedAddLine kRefusedAddLine[] = {
	{"NULL file", nullptr, "new", 0},
	{"NULL line", kFile, nullptr, 0},
	{"negative flags", kFile, "new", -1},
	{"LF in the line", kFile, "new\nroot::0:0::/:/bin/sh", 0},
	{"CR in the line", kFile, "new\r", 0},
	{"LF at the end", kFile, "new\n", OP_FIND_PREFIX},
	{"only LF", kFile, "\n", OP_FIND_PREFIX},
};

TEST(FileAddLine, RefusedInput) {
	for (const RefusedAddLine &c : kRefusedAddLine) {
		// Each refusal is tried both without a pattern and with one, so the check must come before
		// either way of placing the line; the cast lets the braced list deduce const char *.
		for (const char *pattern : {static_cast<const char *>(nullptr), "b"}) {
			kora::test::PutFile("a\nb\n");
			KLIBErrorSetCode(0);
			EXPECT_EQ(KLIBFileAddLine(c.file, pattern, c.line, c.flags), -1) << c.name;
			EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.name;
			// The file is unchanged, so nothing was written before the refusal.
			EXPECT_EQ(kora::test::ReadFile(kFile), "a\nb\n") << c.name;
		}
	}
}

// With no file present, a refused line must not leave a newly created file behind either.
TEST(FileAddLine, RefusedLineNeverCreatesTheFile) {
	kora::test::PutFile(nullptr);
	EXPECT_EQ(KLIBFileAddLine(kFile, nullptr, "a\nb", 0), -1);
	EXPECT_FALSE(kora::test::FileExists(kFile));
}

// The mode includes the setgid bit, so the rewrite must copy the owner, the group and all 07777
// bits onto the file that replaces the old one.
TEST(FileAddLine, RewriteKeepsOwnerAndMode) {
	kora::test::PutFile("a\nb\n", 02640);
	ASSERT_EQ(chown(kFile, 1000, 1001), 0);
	// chmod after chown sets the mode again, so the expected 02640 does not depend on what chown
	// did to the setgid bit.
	ASSERT_EQ(chmod(kFile, 02640), 0);
	kora::test::FileIdentity old = kora::test::Identify(kFile);
	EXPECT_EQ(KLIBFileAddLine(kFile, "b", "new", 0), 1);
	kora::test::FileIdentity now = kora::test::Identify(kFile);
	EXPECT_NE(now.inode, old.inode);  // replaced by rename
	EXPECT_EQ(now.uid, 1000u);
	EXPECT_EQ(now.gid, 1001u);
	EXPECT_EQ(now.mode & 07777, 02640u);
}

// Appending with no pattern keeps the same inode, so the owner and mode stay without being copied.
TEST(FileAddLine, AppendKeepsTheFileItself) {
	kora::test::PutFile("a\n", 0600);
	ASSERT_EQ(chown(kFile, 1000, 1001), 0);
	kora::test::FileIdentity old = kora::test::Identify(kFile);
	EXPECT_EQ(KLIBFileAddLine(kFile, nullptr, "new", OP_FIND_PREFIX), 1);
	kora::test::FileIdentity now = kora::test::Identify(kFile);
	EXPECT_EQ(now.inode, old.inode);  // appended in place, not rewritten
	EXPECT_EQ(now.uid, 1000u);
	EXPECT_EQ(now.mode & 07777, 0600u);
	EXPECT_EQ(kora::test::ReadFile(kFile), "a\nnew\n");
}

// Under umask 027 a mode left to the umask would come out as 0640, so 0644 under both masks shows
// the mode is set explicitly; the pattern "x" cannot match in a missing file, yet the call still
// adds the line and returns 1.
TEST(FileAddLine, MissingFileIsCreatedWithItsModeWhateverTheUmask) {
	for (mode_t mask : {mode_t{0}, mode_t{027}}) {
		kora::test::PutFile(nullptr);
		mode_t old_mask = umask(mask);
		EXPECT_EQ(KLIBFileAddLine(kFile, "x", "new", 0), 1);
		umask(old_mask);
		EXPECT_EQ(kora::test::Identify(kFile).mode & 0777, 0644u) << mask;
	}
}

// The parent directory is missing, so the open fails with KLIB_ERR_OPEN and no file may appear.
TEST(FileAddLine, FileThatCannotBeOpened) {
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileAddLine("/tmp/no/such/dir/file", nullptr, "new", 0), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	EXPECT_FALSE(kora::test::FileExists("/tmp/no/such/dir/file"));
}

// Both the rewrite path (0) and the append path (OP_FIND_PREFIX) must refuse a directory.
TEST(FileAddLine, DirectoryIsRefused) {
	mkdir("/tmp/adir", 0755);
	for (int flags : {0, OP_FIND_PREFIX}) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileAddLine("/tmp/adir", nullptr, "new", flags), -1) << flags;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN) << flags;
	}
	// Nothing, such as a temporary file, may be created inside the directory.
	EXPECT_TRUE(kora::test::DirNames("/tmp/adir").empty());
}

// Both the existing line and the new line are 100000 bytes long; the long line contains no 'b', so
// the match is the last line, and both long lines must come through whole.
TEST(FileAddLine, LongLines) {
	std::string long_line(100000, 'y');
	kora::test::PutFile(("a\n" + long_line + "\nb\n").c_str());
	EXPECT_EQ(KLIBFileAddLine(kFile, "b", long_line.c_str(), 0), 1);
	EXPECT_EQ(kora::test::ReadFile(kFile), "a\n" + long_line + "\n" + long_line + "\nb\n");
}

}  // namespace
