// Tests of the key writers: what each leaves in the file, their results and codes,
// refused input (line breaks, unusable formats), owner and mode, temporary names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "file/file_test_util.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/hash.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

TEST(SetKeyValue, RewritesAsTheTextFormatSays) {
	struct Case {
		const char *before;
		const char *key;
		const char *value;
		const char *format;
		const char *after;
	} cases[] = {
	    {"a=1\n# a=0\nb=2\na=3\n", "a", "9", nullptr, "a=9\n# a=0\nb=2\n"},
	    {"  key = \"old\"\n", "key", "new", "%s=\"%s\"\n", "  key =\"new\"\n"},
	    {"b=2", "c", "3", nullptr, "b=2\nc=3\n"},
	    {"b=2\n", "c", "3", nullptr, "b=2\nc=3\n"},
	    {"", "c", "3", nullptr, "c=3\n"},
	    {"#a=1\n;a=2\n", "a", "3", nullptr, "#a=1\n;a=2\na=3\n"},
	    {"a\nb=1\n", "a", "1", nullptr, "a=1\nb=1\n"},
	    {"=a=1\n", "a", "9", nullptr, "a=9\n"},  // the key text survives leading "="
	    {"a=1\r\nb=2\r\n", "a", "5", nullptr, "a=5\nb=2\r\n"},
	    {"x=1\na=1", "a", "2", nullptr, "x=1\na=2\n"},
	    {"a=1\nb=2\na=3", "a", "9", nullptr, "a=9\nb=2\n"},
	    {"a=1\n", "a", "x=y \"q\"", nullptr, "a=x=y \"q\"\n"},
	    {"a=1\n", "a", "", "%s=\"%s\"\n", "a=\"\"\n"},
	    {"\tk=\"v\"\n", "k", "w", "\t%s=\"%s\"\n", "\t\tk=\"w\"\n"},
	    {"a=1\n", "b", "50%", "%s=%s%%\n", "a=1\nb=50%%\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "before '" << c.before << "' set " << c.key
		                                << " to '" << c.value << "'");
		WriteFile(kConf, c.before);
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), c.key, c.value, c.format), 1);
		EXPECT_EQ(ReadFile(kConf), c.after);
		EXPECT_TRUE(TempFilesOf("/etc", "test.conf").empty());
	}
}

// The key setter finds its key lines in one pass over the line starts of the whole
// file: key lines anywhere (the first line, the last without LF, after lines of every
// length around 16-byte steps, after a NUL byte), keys shorter and longer than 8
// bytes, and lines whose key begins after blanks, a quote or "=" are all found;
// lines that only begin like the key, or hold it elsewhere, are not.
TEST(SetKeyValue, FindsEveryKeyLineAndNoOther) {
	using namespace std::string_literals;
	struct Case {
		std::string before;
		const char *key;
		std::string after;
	} cases[] = {
	    {"k=1\nx=2\n", "k", "k=v\nx=2\n"},
	    {"x=2\nk=1", "k", "x=2\nk=v\n"},
	    {"x=2\nk", "k", "x=2\nk=v\n"},
	    {"123456789012345\nk=1\nk=2\n", "k", "123456789012345\nk=v\n"},      // LF ends a block
	    {"12345678901234\nk=1\n", "k", "12345678901234\nk=v\n"},
	    {"1234567890123456\nk=1\n", "k", "1234567890123456\nk=v\n"},    // LF starts a block
	    {std::string(40, 'x') + "\n" + std::string(31, 'y') + "\nkey=1\n", "key",
	     std::string(40, 'x') + "\n" + std::string(31, 'y') + "\nkey=v\n"},
	    {"a_long_key_name=1\na_long_key_nam=2\na_long_key_name_2=3\n", "a_long_key_name",
	     "a_long_key_name=v\na_long_key_nam=2\na_long_key_name_2=3\n"},
	    {"a_long_ke=1\na_long_key_name", "a_long_key_name", "a_long_ke=1\na_long_key_name=v\n"},
	    {"exactly8=1\nexactly8x=2\n", "exactly8", "exactly8=v\nexactly8x=2\n"},
	    {"keyA=1\nkey = 2\nx=key=3\n#key=4\n", "key", "keyA=1\nkey =v\nx=key=3\n#key=4\n"},
	    {" key=1\n", "key", " key=v\n"},
	    {"\tkey\t=1\n", "key", "\tkey\t=v\n"},
	    {"\"key\"=1\n", "key", "\"key\"=v\n"},
	    {"==key=1\n", "key", "key=v\n"},
	    {"\rkey=1\r\n", "key", "\rkey=v\n"},
	    {"a\0b=1\nk=2\n"s, "a", "a=v\nk=2\n"},
	    {"x=\0\nk=2\n"s, "k", "x=\0\nk=v\n"s},
	    {"\n\n\nk\n\n", "k", "\n\n\nk=v\n\n"},
	    {"ke\nk", "key", "ke\nk\nkey=v\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "before '" << c.before << "' set " << c.key);
		WriteFile(kConf, c.before);
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), c.key, "v", nullptr), 1);
		EXPECT_EQ(ReadFile(kConf), c.after);
	}
}

TEST(SetKeyValue, CreatesAMissingFileWithItsOneLine) {
	umask(027);
	ASSERT_FALSE(FileExists(kConf));
	EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), "k", "v", "%s=\"%s\"\n"), 1);
	EXPECT_EQ(ReadFile(kConf), "k=\"v\"\n");
	EXPECT_EQ(StatOf(kConf).st_mode, S_IFREG | 0644);  // ours, not the umask's
	ResetError();
	EXPECT_EQ(KLIBFileSetKeyValue("/etc/no-such-dir/x.conf", "k", "v", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0900);
}

TEST(KeyWriters, RefuseLineBreaksAndUnusableFormats) {
	const std::string before = "a=1\nb=2\n";
	struct Case {
		const char *what;
		const char *key;
		const char *value;
		const char *format;
	} cases[] = {
	    {"LF in the value", "a", "1\nroot=1", nullptr},
	    {"CR in the value", "a", "1\r", nullptr},
	    {"LF in the key", "x\ny", "1", nullptr},
	    {"CR in the key", "x\r", "1", nullptr},
	    {"NULL key", nullptr, "1", nullptr},
	    {"NULL value", "a", nullptr, nullptr},
	    {"a number conversion", "a", "1", "%s=%d\n"},
	    {"three texts", "a", "1", "%s=%s%s\n"},
	    {"one text", "a", "1", "%s\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		WriteFile(kConf, before);
		ResetError();
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), c.key, c.value, c.format), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		if (c.key != nullptr && c.value != nullptr) {
			ResetError();
			EXPECT_EQ(SetOneKey(kConf.c_str(), c.key, c.value, c.format), -1);
			EXPECT_EQ(KLIBErrorGet(), 0x0D00);
			ResetError();
			EXPECT_EQ(KORAINFOSetKeyValue(c.key, c.value), c.format ? 0 : -1);
		}
		EXPECT_EQ(ReadFile(kConf), before);
	}
	ResetError();
	EXPECT_EQ(KLIBFileSetKeyValue(nullptr, "a", "1", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	struct Refused {
		const char *old_text;
		const char *new_text;
	} replace_cases[] = {{"", "x"}, {"a", "x\ny=1"}, {"a\n", "x"}, {nullptr, "x"}, {"a", nullptr}};
	for (const Refused &c : replace_cases) {
		ResetError();
		EXPECT_EQ(KLIBFileReplaceSubStr(kConf.c_str(), c.old_text, c.new_text), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	}
	ResetError();
	EXPECT_EQ(KLIBFileRemoveKey(kConf.c_str(), "a\nb"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	EXPECT_EQ(ReadFile(kConf), before);
}

// A key that no reader could find again is refused by every key writer, and the
// file is left exactly as it was: without the refusal " a" would be appended anew
// on every call, and "a=b" would store a line that reads as key "a".
TEST(KeyWriters, RefuseKeysThatCannotBeReadBack) {
	const char *refused[] = {
	    " a", "a ", "\ta", "a\t", "a=b", "=a", "", "#a", ";a", "\"a\"", "\"\"", " ",
	};
	const std::string before = "a=1\nb=2\n";
	for (const char *key : refused) {
		SCOPED_TRACE(testing::Message() << "key '" << key << "'");
		WriteFile(kConf, before);
		WriteFile(SZF_KORA_INFO, before);
		ino_t inode = StatOf(kConf).st_ino;
		ResetError();
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), key, "v", nullptr), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		PKLIBSZHASH set = KLIBSzHashAlloc(0);
		KLIBSzHashSetValue(&set, "c", "3");  // a good key beside it changes nothing either
		KLIBSzHashSetValue(&set, key, "v");
		ResetError();
		EXPECT_EQ(KLIBFileSetKeys(kConf.c_str(), set, nullptr, nullptr), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		KLIBSzHashFree(set);
		ResetError();
		EXPECT_EQ(KORAINFOSetKeyValue(key, "v"), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		EXPECT_EQ(ReadFile(kConf), before);
		EXPECT_EQ(StatOf(kConf).st_ino, inode);  // not even rewritten
		EXPECT_EQ(ReadFile(SZF_KORA_INFO), before);
	}
	// Nor is a missing file created for one.
	unlink(kConf.c_str());
	EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), " a", "v", nullptr), -1);
	EXPECT_FALSE(FileExists(kConf));
}

// Keys that only look odd read back as written, so they are stored.
TEST(KeyWriters, StoreKeysThatReadBack) {
	const char *accepted[] = {"a b", "a#", "x;y", "\"a", "a\"", "[s]", "k-1.2_3", "\xC3\xA9"};
	for (const char *key : accepted) {
		SCOPED_TRACE(testing::Message() << "key '" << key << "'");
		WriteFile(kConf, "a=1\n");
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), key, "v", nullptr), 1);
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), key, "w", nullptr), 1);  // replaced, not added
		char buf[8];
		EXPECT_EQ(KLIBFileGetKeyValue(kConf.c_str(), key, buf, sizeof buf, 0), 2);
		EXPECT_STREQ(buf, "w");
		EXPECT_EQ(ReadFile(kConf), std::string("a=1\n") + key + "=w\n");
	}
}

// One rule decides which line formats printf may be handed, for the key writers and
// the section writers alike: text conversions only ("%s", with a "-" flag, width and
// precision), exactly two of them, "%%" allowed.
TEST(KeyWriters, OneRuleForLineFormats) {
	struct Accepted {
		const char *format;
		const char *value;
		const char *line;
	} accepted[] = {
	    {"%s=%s\n", "1", "a=1\n"},
	    {"%-4s=%s\n", "1", "a   =1\n"},
	    {"%s=%.3s\n", "12345", "a=123\n"},
	    {"%s=\"%5s\"\n", "1", "a=\"    1\"\n"},
	    {"%s=%s%%\n", "50", "a=50%\n"},
	};
	for (const Accepted &c : accepted) {
		SCOPED_TRACE(c.format);
		WriteFile(kConf, "");
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), "a", c.value, c.format), 1);
		EXPECT_EQ(ReadFile(kConf), c.line);
		char buf[8];
		EXPECT_GT(KLIBFileGetKeyValue(kConf.c_str(), "a", buf, sizeof buf, 0), 0);
	}
	const char *refused[] = {
	    "%s=%d\n", "%s=%n%s\n", "%*s=%s\n", "%s=%ls\n", "%1$s=%2$s\n", "%s=%s%s\n", "%s\n", "%",
	};
	for (const char *format : refused) {
		SCOPED_TRACE(format);
		WriteFile(kConf, "a=1\n[s]\nk=v\n");
		ResetError();
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), "a", "2", format), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		ResetError();
		EXPECT_EQ(SetOneKey(kConf.c_str(), "k", "w", format), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		PKLIBSZHASH pairs = KLIBSzHashAlloc(0);
		KLIBSzHashSetValue(&pairs, "k", "w");
		ResetError();
		EXPECT_EQ(ErrKLIBFileSetSection(kConf.c_str(), "s", nullptr, pairs, format), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		ResetError();
		EXPECT_EQ(KLIBSzHashHash2File(stdout, nullptr, pairs, format), -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		KLIBSzHashFree(pairs);
		EXPECT_EQ(ReadFile(kConf), "a=1\n[s]\nk=v\n");
	}
}

TEST(KeyWriters, KeepOwnerGroupAndMode) {
	const mode_t modes[] = {0600, 0644, 02640, 04755, 01777};
	for (mode_t mode : modes) {
		SCOPED_TRACE(testing::Message() << "mode 0" << std::oct << mode);
		WriteFile(kConf, "a=1\nold=x\n");
		ASSERT_EQ(chown(kConf.c_str(), 1234, 5678), 0);
		ASSERT_EQ(chmod(kConf.c_str(), mode), 0);
		EXPECT_EQ(KLIBFileSetKeyValue(kConf.c_str(), "a", "2", nullptr), 1);
		EXPECT_EQ(KLIBFileRemoveKey(kConf.c_str(), "old"), 1);
		EXPECT_EQ(KLIBFileReplaceSubStr(kConf.c_str(), "2", "3"), 1);
		EXPECT_EQ(SetOneKey(kConf.c_str(), "b", "4"), 1);
		struct stat st = StatOf(kConf);
		EXPECT_EQ(st.st_uid, 1234u);
		EXPECT_EQ(st.st_gid, 5678u);
		EXPECT_EQ(st.st_mode, S_IFREG | mode);
		EXPECT_EQ(ReadFile(kConf), "a=3\nb=4\n");
	}
}

using Pairs = std::vector<std::pair<const char *, const char *>>;

struct HashDeleter {
	void operator()(KLIBSZHASH *h) const { KLIBSzHashFree(h); }
};
using Hash = std::unique_ptr<KLIBSZHASH, HashDeleter>;

Hash MakeHash(Pairs pairs) {
	PKLIBSZHASH hash = KLIBSzHashAlloc(0);
	for (const auto &[k, v] : pairs)
		KLIBSzHashSetValue(&hash, k, v);
	return Hash(hash);
}

TEST(SetKeys, SetsDeletesAndAddsInOneRewrite) {
	struct Case {
		const char *before;
		Pairs set;
		Pairs del;
		const char *format;
		int result;
		const char *after;
	} cases[] = {
	    {"a=0\nb=0\n  #a=5\na=7\n", {{"a", "1"}, {"z", "26"}}, {{"b", ""}}, nullptr, 3,
	     "a=1\n  #a=5\na=7\nz=26\n"},
	    {"a=0\n", {{"a", "0"}}, {}, nullptr, 1, "a=0\n"},
	    {"x=1\n", {}, {}, nullptr, 0, "x=1\n"},
	    {"a=0\nb=1", {{"c", "2"}}, {}, "%s=\"%s\"\n", 1, "a=0\nb=1\nc=\"2\"\n"},
	    // Deleted where it stood, then added at the end (it is still in the set hash).
	    {"a=0\nb=0\n", {{"b", "1"}}, {{"b", ""}}, nullptr, 2, "a=0\nb=1\n"},
	    {"\n  \n; c\n\"a\" = 0\n==b=1\n", {{"a", "1"}, {"b", "2"}}, {}, nullptr, 2,
	     "\n  \n; c\na=1\nb=2\n"},
	    {"a=1\r\n", {{"a", "2"}}, {}, nullptr, 1, "a=2\n"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(testing::Message() << "before '" << c.before << "'");
		WriteFile(kConf, c.before);
		Hash set = MakeHash(c.set);
		Hash del = MakeHash(c.del);
		EXPECT_EQ(KLIBFileSetKeys(kConf.c_str(), set.get(), del.get(), c.format), c.result);
		EXPECT_EQ(ReadFile(kConf), c.after);
	}
}

TEST(SetKeys, UsedKeysLeaveTheHashesAddedOnesStay) {
	WriteFile(kConf, "a=0\nb=0\n");
	Hash set = MakeHash({{"a", "1"}, {"z", "26"}});
	Hash del = MakeHash({{"b", ""}, {"q", ""}});
	EXPECT_EQ(KLIBFileSetKeys(kConf.c_str(), set.get(), del.get(), nullptr), 3);
	EXPECT_EQ(SzKLIBSzHashGetValue(set.get(), "a"), nullptr);
	EXPECT_STREQ(SzKLIBSzHashGetValue(set.get(), "z"), "26");
	EXPECT_EQ(SzKLIBSzHashGetValue(del.get(), "b"), nullptr);
	EXPECT_STREQ(SzKLIBSzHashGetValue(del.get(), "q"), "");
}

TEST(SetKeys, CreatesAMissingFileOwnedByTheCaller) {
	umask(077);
	Hash set = MakeHash({{"k", "v"}});
	EXPECT_EQ(KLIBFileSetKeys(kConf.c_str(), set.get(), nullptr, nullptr), 1);
	EXPECT_EQ(ReadFile(kConf), "k=v\n");
	struct stat st = StatOf(kConf);
	EXPECT_EQ(st.st_mode, S_IFREG | 0644);
	EXPECT_EQ(st.st_uid, getuid());
	EXPECT_EQ(st.st_gid, getgid());
	ResetError();
	EXPECT_EQ(KLIBFileSetKeys(kConf.c_str(), nullptr, nullptr, nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
}

TEST(RemoveKey, DropsEveryKeyLineOrTouchesNothing) {
	WriteFile(kConf, "a=1\n#a=2\nb=3\n a = 4\nab=5\na");
	EXPECT_EQ(KLIBFileRemoveKey(kConf.c_str(), "a"), 3);
	EXPECT_EQ(ReadFile(kConf), "#a=2\nb=3\nab=5\n");
	struct stat before = StatOf(kConf);
	ResetError();
	EXPECT_EQ(KLIBFileRemoveKey(kConf.c_str(), "zz"), 0);
	EXPECT_EQ(KLIBErrorGet(), 0x2000);
	struct stat after = StatOf(kConf);
	EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
	EXPECT_TRUE(TempFilesOf("/etc", "test.conf").empty());
	ResetError();
	EXPECT_EQ(KLIBFileRemoveKey("/etc/missing.conf", "a"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0900);
	EXPECT_FALSE(FileExists("/etc/missing.conf"));
}

TEST(ReplaceSubStr, ReplacesLeftToRightNeverRescanning) {
	struct Case {
		const char *before;
		const char *old_text;
		const char *new_text;
		int result;
		const char *after;
	} cases[] = {
	    {"aaaa\n", "aa", "a", 2, "aa\n"},
	    {"# x=old\nold old\n", "old", "new", 3, "# x=new\nnew new\n"},
	    {"ab\nab", "ab", "abab", 2, "abab\nabab"},
	    {"a\nb\n", "b", "", 1, "a\n\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "before '" << c.before << "'");
		WriteFile(kConf, c.before);
		EXPECT_EQ(KLIBFileReplaceSubStr(kConf.c_str(), c.old_text, c.new_text), c.result);
		EXPECT_EQ(ReadFile(kConf), c.after);
	}
	WriteFile(kConf, "abc\n");
	struct stat before = StatOf(kConf);
	ResetError();
	EXPECT_EQ(KLIBFileReplaceSubStr(kConf.c_str(), "zz", "y"), 0);
	EXPECT_EQ(KLIBErrorGet(), 0x2000);
	EXPECT_EQ(StatOf(kConf).st_ino, before.st_ino);
	ResetError();
	EXPECT_EQ(KLIBFileReplaceSubStr("/etc/missing.conf", "a", "b"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0900);
}

TEST(GetTempName, CountsPerProcess) {
	char buf[64];
	std::string pid = std::to_string(getpid());
	ASSERT_EQ(KLIBFileGetTempName("/tmp/x.", buf, sizeof buf), 0);
	EXPECT_EQ(std::string(buf), "/tmp/x." + pid + "-0");
	ASSERT_EQ(KLIBFileGetTempName("/tmp/x.", buf, sizeof buf), 0);
	EXPECT_EQ(std::string(buf), "/tmp/x." + pid + "-1");
	// Too small: cleared, -1, and the counter still advances.
	int exact = static_cast<int>(std::string("/tmp/x." + pid + "-2").size()) + 1;
	EXPECT_EQ(KLIBFileGetTempName("/tmp/x.", buf, exact - 1), -1);
	EXPECT_EQ(buf[0], '\0');
	ASSERT_EQ(KLIBFileGetTempName("/tmp/x.", buf, exact), 0);
	EXPECT_EQ(std::string(buf), "/tmp/x." + pid + "-3");
	// Bad arguments: -1 without advancing.
	EXPECT_EQ(KLIBFileGetTempName(nullptr, buf, 64), -1);
	EXPECT_EQ(KLIBFileGetTempName("p", nullptr, 64), -1);
	EXPECT_EQ(KLIBFileGetTempName("p", buf, -1), -1);
	ASSERT_EQ(KLIBFileGetTempName("", buf, sizeof buf), 0);
	EXPECT_EQ(std::string(buf), pid + "-4");
}

TEST(Unlink, ReturnsUnlinksResult) {
	WriteFile("/tmp/gone", "x");
	EXPECT_EQ(KLIBFileUnlink("/tmp/gone"), 0);
	EXPECT_FALSE(FileExists("/tmp/gone"));
	errno = 0;
	EXPECT_EQ(KLIBFileUnlink("/tmp/gone"), -1);
	EXPECT_EQ(errno, ENOENT);
}

}  // namespace
