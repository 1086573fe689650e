// Tests of the section writers: ErrKLIBFileAddSection (appended in place, never
// twice, the LF before it), ErrKLIBFileSetSection and KLIBFileModifySection
// (rewrite, rename, delete; comments kept; malformed "[" lines left alone), refused
// input and the owner and mode the rewrite keeps.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_lines/lines_fixture.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "support/appliance.hpp"

namespace {

using kora::test::Hash;
using kora::test::kDir;
using kora::test::kFile;

// Single-letter keys come out of a 31-slot hash in alphabetical order.
const char kBackupFormat[] = "\t%s=\"%s\"\n";

// One row of the add-section table: the file before, the format (nullptr gives the plain key=value
// lines the rows expect), the expected return (1 added, 0 already there) and the exact file after.
struct AddSectionCase {
	const char *name;
	const char *before;
	const char *format;
	int result;
	const char *after;
};

// The section added is "new" with a=1 and b=2.
const AddSectionCase kAddSectionCases[] = {
	{"after a last line with LF", "[x]\nk=v\n", nullptr, 1, "[x]\nk=v\n[new]\na=1\nb=2\n"},
	{"after a last line without LF", "[x]\nk=v", nullptr, 1, "[x]\nk=v\n[new]\na=1\nb=2\n"},
	{"empty file: an empty first line", "", nullptr, 1, "\n[new]\na=1\nb=2\n"},
	{"file of one empty line", "\n", nullptr, 1, "\n[new]\na=1\nb=2\n"},
	{"backup-set format", "[x]\n", kBackupFormat, 1, "[x]\n[new]\n\ta=\"1\"\n\tb=\"2\"\n"},
	{"exists", "[x]\n[new]\na=0\n", nullptr, 0, "[x]\n[new]\na=0\n"},
	{"exists, blanks after the header", "[new] \t\r\n", nullptr, 0, "[new] \t\r\n"},
	{"exists without LF", "[x]\n[new]", nullptr, 0, "[x]\n[new]"},
	{"indented header is another line", " [new]\n", nullptr, 1, " [new]\n[new]\na=1\nb=2\n"},
	{"other case is another section", "[NEW]\n", nullptr, 1, "[NEW]\n[new]\na=1\nb=2\n"},
	{"longer name is another section", "[new2]\n", nullptr, 1, "[new2]\n[new]\na=1\nb=2\n"},
	{"blanks inside are another section", "[ new ]\n", nullptr, 1,
	 "[ new ]\n[new]\na=1\nb=2\n"},
};

// Every row starts from a fresh file and adds "new" with a=1 and b=2. Besides the return and the
// text it checks that no error code is set, even when the section exists, and that test.conf is
// the only data name left in the directory.
TEST(FileAddSection, Table) {
	for (const AddSectionCase &c : kAddSectionCases) {
		kora::test::PutFile(c.before);
		Hash pairs{{"a", "1"}, {"b", "2"}};
		KLIBErrorSetCode(0);
		EXPECT_EQ(ErrKLIBFileAddSection(kFile, "new", pairs.get(), c.format), c.result) << c.name;
		EXPECT_EQ(KLIBErrorGet(), 0) << c.name;  // "exists" sets no code either
		EXPECT_EQ(kora::test::ReadFile(kFile), c.after) << c.name;
		EXPECT_EQ(kora::test::DataNames(kDir), std::vector<std::string>{"test.conf"}) << c.name;
	}
}

// A hash with no pairs still adds the section: only the header line "[new]" is appended.
TEST(FileAddSection, EmptyHashWritesTheHeader) {
	kora::test::PutFile("[x]\n");
	Hash empty{};
	EXPECT_EQ(ErrKLIBFileAddSection(kFile, "new", empty.get(), nullptr), 1);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[x]\n[new]\n");
}

// The same inode, uid 1000 and mode 0640 after the call show that the text went into the file
// itself rather than into a new file put in its place.
TEST(FileAddSection, AppendsInPlace) {
	kora::test::PutFile("[x]\n", 0640);
	// The file gets an owner other than the caller, so that finding uid 1000 afterwards is a real
	// check.
	ASSERT_EQ(chown(kFile, 1000, 1001), 0);
	kora::test::FileIdentity old = kora::test::Identify(kFile);
	Hash pairs{{"a", "1"}};
	EXPECT_EQ(ErrKLIBFileAddSection(kFile, "new", pairs.get(), nullptr), 1);
	kora::test::FileIdentity now = kora::test::Identify(kFile);
	EXPECT_EQ(now.inode, old.inode);
	EXPECT_EQ(now.uid, 1000u);
	EXPECT_EQ(now.mode & 07777, 0640u);
}

// Unlike KLIBFileSetLine, whose table rows create a missing file, adding a section to a missing
// file fails with KLIB_ERR_OPEN and makes no file.
TEST(FileAddSection, MissingFileIsNotCreated) {
	kora::test::PutFile(nullptr);
	Hash pairs{{"a", "1"}};
	KLIBErrorSetCode(0);
	EXPECT_EQ(ErrKLIBFileAddSection(kFile, "new", pairs.get(), nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	EXPECT_FALSE(kora::test::FileExists(kFile));
}

// One input that every section writer must refuse. When with_hash is false a null hash is passed,
// and key and value go unused.
struct RefusedSection {
	const char *name;
	const char *file;
	const char *section;
	const char *new_name;  // for the rewriters only
	bool with_hash;
	const char *key;
	const char *value;
	const char *format;
};

// Refused by every section writer with 0x0D00, the file untouched.
const RefusedSection kRefusedSections[] = {
	{"NULL file", nullptr, "s", nullptr, true, "a", "1", nullptr},
	{"NULL section", kFile, nullptr, nullptr, true, "a", "1", nullptr},
	{"NULL hash", kFile, "s", nullptr, false, "a", "1", nullptr},
	{"LF in the section name", kFile, "s]\n[t", nullptr, true, "a", "1", nullptr},
	{"CR in the section name", kFile, "s\r", nullptr, true, "a", "1", nullptr},
	{"LF in a value", kFile, "s", nullptr, true, "a", "1\n[evil]\nb=2", nullptr},
	{"CR in a value", kFile, "s", nullptr, true, "a", "1\r", nullptr},
	{"LF in a key", kFile, "s", nullptr, true, "a\nb", "1", nullptr},
	{"format without a newline", kFile, "s", nullptr, true, "a", "1", "%s=%s"},
	{"format without \"=\"", kFile, "s", nullptr, true, "a", "1", "%s: %s\n"},
	{"format reading a number", kFile, "s", nullptr, true, "a", "1", "%s=%s%d\n"},
	{"format writing through %n", kFile, "s", nullptr, true, "a", "1", "%s=%s%n\n"},
};

// The file holds a section "s", so a call that got past its checks would be seen: AddSection would
// return 0 and SetSection would rewrite "s". Each row must instead fail with
// KLIB_ERR_BAD_PARAMETER in both writers and leave the text and the directory as they were.
TEST(FileSections, RefusedInput) {
	const char *before = "[x]\nk=v\n[s]\nc=3\n";
	for (const RefusedSection &c : kRefusedSections) {
		// The pairs are built even for the null-hash row; they are just not passed.
		Hash pairs{{c.key, c.value}};
		PKLIBSZHASH hash = c.with_hash ? pairs.get() : nullptr;
		kora::test::PutFile(before);
		KLIBErrorSetCode(0);
		EXPECT_EQ(ErrKLIBFileAddSection(c.file, c.section, hash, c.format), -1) << c.name;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.name;
		// new_name is nullptr in every row, so a line break in a new name is tested on its own
		// below.
		EXPECT_EQ(ErrKLIBFileSetSection(c.file, c.section, c.new_name, hash, c.format), -1)
			<< c.name;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER) << c.name;
		EXPECT_EQ(kora::test::ReadFile(kFile), before) << c.name;
		EXPECT_EQ(kora::test::DataNames(kDir), std::vector<std::string>{"test.conf"}) << c.name;
	}
}

// "t\n[u" as the new name would put a header and a second "[u" line into the file, so it is
// refused and the file is left as it was.
TEST(FileSections, LineBreakInTheNewNameIsRefused) {
	kora::test::PutFile("[s]\nc=3\n");
	Hash pairs{{"a", "1"}};
	KLIBErrorSetCode(0);
	EXPECT_EQ(ErrKLIBFileSetSection(kFile, "s", "t\n[u", pairs.get(), nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[s]\nc=3\n");
}

// One row for KLIBFileModifySection: flags 1 in the rows rewrites the section (renamed when
// new_name is given) and 0 deletes it; code is the error code afterwards (0 when none is set).
struct SetSectionCase {
	const char *name;
	const char *before;
	const char *section;
	const char *new_name;  // nullptr: keep the name
	int flags;             // for KLIBFileModifySection
	int result;
	int code;
	const char *after;
};

// The pairs written are k=v.
const SetSectionCase kModifyCases[] = {
	{"rename", "[old]\n# note\na=1\n\n[x]\nb=2\n", "old", "new", 1, 1, 0,
	 "[new]\nk=v\n# note\n[x]\nb=2\n"},
	{"rewrite in place", "[x]\nb=2\n[old]\na=1\n;c\n[y]\nd=4\n", "old", nullptr, 1, 1, 0,
	 "[x]\nb=2\n[old]\nk=v\n;c\n[y]\nd=4\n"},
	{"delete keeps comments", "[x]\nb=2\n[old]\n;c\na=1\n[y]\n", "old", nullptr, 0, 1, 0,
	 "[x]\nb=2\n;c\n[y]\n"},
	{"delete, new name ignored", "[old]\na=1\n", "old", "new", 0, 1, 0, ""},
	{"last section without LF", "[x]\nb=2\n[old]\na=1", "old", nullptr, 1, 1, 0,
	 "[x]\nb=2\n[old]\nk=v\n"},
	{"header is the last line without LF", "[x]\n[old]", "old", nullptr, 1, 1, 0,
	 "[x]\n[old]\nk=v\n"},
	{"header with blanks after it", "[old] \t\r\n a = 1\n", "old", nullptr, 1, 1, 0,
	 "[old]\nk=v\n"},
	{"every header of the section", "[old]\na=1\n[x]\nb=2\n[old]\nc=3\n", "old", nullptr, 1, 1,
	 0, "[old]\nk=v\n[x]\nb=2\n[old]\nk=v\n"},
	{"malformed \"[\" line ends the body", "[old]\na=1\n[broken\nkeep=1\n[x]\n", "old", "new", 1,
	 1, 0, "[new]\nk=v\n[broken\nkeep=1\n[x]\n"},
	{"malformed \"[\" line survives a delete", "[old]\na=1\n[x] y\nkeep=1\n", "old", nullptr, 0,
	 1, 0, "[x] y\nkeep=1\n"},
	{"indented header is a body line", "[old]\na=1\n [x]\nb=2\n", "old", nullptr, 1, 1, 0,
	 "[old]\nk=v\n"},
	{"lines before the first section stay", "top=1\n\n#c\n[old]\na=1\n", "old", nullptr, 1, 1, 0,
	 "top=1\n\n#c\n[old]\nk=v\n"},
	{"absent", "[x]\nb=2\n", "old", "new", 1, 0, KLIB_ERR_NOT_FOUND, "[x]\nb=2\n"},
	{"absent, other case", "[OLD]\nb=2\n", "old", nullptr, 0, 0, KLIB_ERR_NOT_FOUND,
	 "[OLD]\nb=2\n"},
	{"absent from an empty file", "", "old", nullptr, 1, 0, KLIB_ERR_NOT_FOUND, ""},
};

// Each row writes k=v with the default format. In the "rename" row, "[old]\n# note\na=1\n\n[x]"
// becomes "[new]\nk=v\n# note\n[x]": the new pairs come first, the comment stays after them, and
// the old pair and the blank line go.
TEST(FileModifySection, Table) {
	for (const SetSectionCase &c : kModifyCases) {
		kora::test::PutFile(c.before);
		// The inode is taken before the call so that a call which finds nothing can be shown to
		// leave the file itself.
		kora::test::FileIdentity old = kora::test::Identify(kFile);
		Hash pairs{{"k", "v"}};
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileModifySection(kFile, c.section, c.new_name, pairs.get(), c.flags, nullptr),
		          c.result)
			<< c.name;
		EXPECT_EQ(KLIBErrorGet(), c.code) << c.name;
		EXPECT_EQ(kora::test::ReadFile(kFile), c.after) << c.name;
		EXPECT_EQ(kora::test::DataNames(kDir), std::vector<std::string>{"test.conf"}) << c.name;
		// Result 0 means the section was absent: the file must not even be replaced by an
		// identical copy.
		if (c.result == 0) {  // nothing to do: not even rewritten
			EXPECT_EQ(kora::test::Identify(kFile).inode, old.inode) << c.name;
		}
	}
}

// With the backup format the pairs come out indented and quoted, a before z, and the comment line
// of the old section stays after them.
TEST(FileSetSection, RenamesWithTheHashPairs) {
	kora::test::PutFile("[old]\n# note\na=1\n\n[x]\nb=2\n");
	Hash pairs{{"a", "9"}, {"z", "26"}};
	EXPECT_EQ(ErrKLIBFileSetSection(kFile, "old", "new", pairs.get(), kBackupFormat), 1);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[new]\n\ta=\"9\"\n\tz=\"26\"\n# note\n[x]\nb=2\n");
}

// An absent section gives 0 with KLIB_ERR_NOT_FOUND, whereas AddSection finding its section gives
// 0 with no code.
TEST(FileSetSection, AbsentSection) {
	kora::test::PutFile("[x]\nb=2\n");
	Hash pairs{{"a", "1"}};
	KLIBErrorSetCode(0);
	EXPECT_EQ(ErrKLIBFileSetSection(kFile, "old", nullptr, pairs.get(), nullptr), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_NOT_FOUND);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[x]\nb=2\n");
}

// With a null hash the rewrite leaves the header alone: "[old]\na=1\n#c" becomes "[new]\n#c", so
// the old pair goes and the comment stays.
TEST(FileModifySection, NullHashWritesOnlyTheHeader) {
	kora::test::PutFile("[old]\na=1\n#c\n");
	EXPECT_EQ(KLIBFileModifySection(kFile, "old", "new", nullptr, 1, nullptr), 1);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[new]\n#c\n");
}

TEST(FileModifySection, DeleteIgnoresTheHashAndFormat) {
	// Nothing of the hash is written when deleting, so it is not checked either.
	kora::test::PutFile("[old]\na=1\n[x]\n");
	// The value holds an LF and "%d" reads a number; both are refused in RefusedInput, yet a
	// delete (flags 0) succeeds with them.
	Hash pairs{{"a", "1\n2"}};
	EXPECT_EQ(KLIBFileModifySection(kFile, "old", nullptr, pairs.get(), 0, "%d"), 1);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[x]\n");
}

// The rewrite must carry over the uid, the gid and the full mode, set-group-ID bit 02000 included.
TEST(FileModifySection, RewriteKeepsOwnerAndMode) {
	kora::test::PutFile("[old]\na=1\n", 02600);
	ASSERT_EQ(chown(kFile, 1000, 1001), 0);
	// The mode is set again after chown, so that 02600 holds whatever chown did to the
	// set-group-ID bit.
	ASSERT_EQ(chmod(kFile, 02600), 0);
	Hash pairs{{"a", "2"}};
	EXPECT_EQ(ErrKLIBFileSetSection(kFile, "old", nullptr, pairs.get(), nullptr), 1);
	kora::test::FileIdentity now = kora::test::Identify(kFile);
	EXPECT_EQ(now.uid, 1000u);
	EXPECT_EQ(now.gid, 1001u);
	EXPECT_EQ(now.mode & 07777, 02600u);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[old]\na=2\n");
}

// Both a missing file and a directory fail with KLIB_ERR_OPEN, and the missing file is not
// created. The mkdir result is not checked, so a /tmp/adir that already exists does no harm.
TEST(FileModifySection, MissingFileAndDirectory) {
	kora::test::PutFile(nullptr);
	mkdir("/tmp/adir", 0755);
	for (const char *path : {kFile, "/tmp/adir"}) {
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBFileModifySection(path, "old", nullptr, nullptr, 0, nullptr), -1) << path;
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN) << path;
	}
	EXPECT_FALSE(kora::test::FileExists(kFile));
}

// A null file or section is refused with KLIB_ERR_BAD_PARAMETER before anything is touched; the
// file stays "[old]\n".
TEST(FileModifySection, NullFileOrSection) {
	kora::test::PutFile("[old]\n");
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileModifySection(nullptr, "old", nullptr, nullptr, 0, nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBFileModifySection(kFile, nullptr, nullptr, nullptr, 0, nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(kora::test::ReadFile(kFile), "[old]\n");
}

}  // namespace
