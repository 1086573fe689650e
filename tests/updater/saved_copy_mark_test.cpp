// The mark of the saved copy (b@ckup/in-use) is read back only exactly as the
// updater writes it: numbers in their one written form and within 32-bit flash
// addresses, names exactly as written and unique as a copy is found (ignoring case).
// A mark that is anything else proves no copy: on both flash types, the run that
// finds it writes nothing and says so.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "flash/digest.h"
#include "flash/saved_copy.h"
#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "updater/flash_fixture.hpp"
#include "updater/interrupted_fixture.hpp"

using namespace kora::test;
using kora::updater::SavedPartition;

namespace {

constexpr const char *kPackage = "/volume1/upd@te";
const std::string kHeader = "saved-copy-mark 2\n";
const std::string kWhole(64, 'a'), kData(64, 'b');

// One line of a mark with the given fields, the digests as written.
std::string Line(const std::string &base, const std::string &size, const std::string &length,
                 const std::string &bytes, const std::string &name) {
	return base + " " + size + " " + length + " " + bytes + " " + kWhole + " " + kData + " " + name + "\n";
}

const std::string kRedBoot = Line("0xFFF00000", "0x00040000", "0x0003A448", "262144", "RedBoot");

TEST(SavedCopyMark, ReadOnlyExactlyAsTheUpdaterWritesIt) {
	struct Accepted {
		const char *name;
		std::string text;
		std::vector<std::string> names;  // as read back
	} accepted[] = {
		{"as written", kHeader + kRedBoot, {"RedBoot"}},
		{"blanks inside a name, and one leading blank kept",
		 kHeader + kRedBoot + Line("0xFFEE0000", "0x00010000", "0x00010000", "65536", "RedBoot Config") +
		     Line("0xFFED0000", "0x00010000", "0x00000000", "65536", " vendor"),
		 {"RedBoot", "RedBoot Config", " vendor"}},
		{"the last partition ends at 4 GiB", kHeader + Line("0xFFFF0000", "0x00010000", "0x00000600", "65536", "FIS Directory"),
		 {"FIS Directory"}},
		{"a partition of no size", kHeader + Line("0x00000000", "0x00000000", "0x00000000", "0", "empty"), {"empty"}},
		{"a name of 16 bytes", kHeader + Line("0x00000000", "0x00001000", "0x00000000", "4096", "abcdefghijklmnop"),
		 {"abcdefghijklmnop"}},
	};
	for (const Accepted &c : accepted) {
		std::vector<SavedPartition> parts;
		bool old_form = true;
		EXPECT_TRUE(kora::updater::parse_mark(c.text, &parts, &old_form)) << c.name;
		std::vector<std::string> names;
		for (const SavedPartition &part : parts)
			names.push_back(std::string(part.entry.name, strnlen(part.entry.name, sizeof(part.entry.name))));
		EXPECT_EQ(names, c.names) << c.name;
		EXPECT_FALSE(old_form) << c.name;
	}
	struct Refused {
		const char *name;
		std::string text;
	} refused[] = {
		{"a negative byte count", kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "-262144", "RedBoot")},
		{"a byte count with a sign", kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "+262144", "RedBoot")},
		{"a byte count with a leading zero", kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "0262144", "RedBoot")},
		{"a byte count past 64 bits",
		 kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "18446744073709813760", "RedBoot")},
		{"a byte count that is not the size", kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "262143", "RedBoot")},
		{"base + size past 4 GiB", kHeader + Line("0xFFFF0000", "0x00020000", "0x00000600", "131072", "FIS Directory")},
		{"a data length past the size", kHeader + Line("0xFFF00000", "0x00040000", "0x00040001", "262144", "RedBoot")},
		{"lower-case hexadecimal digits", kHeader + Line("0xfff00000", "0x00040000", "0x0003A448", "262144", "RedBoot")},
		{"seven hexadecimal digits", kHeader + Line("0xFFF0000", "0x00040000", "0x0003A448", "262144", "RedBoot")},
		{"0X", kHeader + Line("0XFFF00000", "0x00040000", "0x0003A448", "262144", "RedBoot")},
		{"two blanks between fields", kHeader + "0xFFF00000  0x00040000 0x0003A448 262144 " + kWhole + " " + kData + " RedBoot\n"},
		{"a tab between fields", kHeader + "0xFFF00000\t0x00040000 0x0003A448 262144 " + kWhole + " " + kData + " RedBoot\n"},
		{"an upper-case digest", kHeader + "0xFFF00000 0x00040000 0x0003A448 262144 " + std::string(64, 'A') + " " + kData + " RedBoot\n"},
		{"a short digest", kHeader + "0xFFF00000 0x00040000 0x0003A448 262144 " + std::string(63, 'a') + " " + kData + " RedBoot\n"},
		{"a name ending in a carriage return", kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "262144", "RedBoot\r")},
		{"a name leading out of b@ckup", kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "262144", "../x")},
		{"no name", kHeader + Line("0xFFF00000", "0x00040000", "0x0003A448", "262144", "")},
		{"a name of 17 bytes", kHeader + Line("0x00000000", "0x00001000", "0x00000000", "4096", "abcdefghijklmnopq")},
		{"two names differing only in case",
		 kHeader + kRedBoot + Line("0xFFEE0000", "0x00010000", "0x00010000", "65536", "REDBOOT")},
		{"the same name twice", kHeader + kRedBoot + kRedBoot},
		{"cut short", kHeader + kRedBoot.substr(0, kRedBoot.size() - 1)},
		{"no partition", kHeader},
		{"another form", "saved-copy-mark 3\n" + kRedBoot},
		{"a carriage return after the header", "saved-copy-mark 2\r\n" + kRedBoot},
		{"an empty line", kHeader + kRedBoot + "\n"},
	};
	for (const Refused &c : refused) {
		std::vector<SavedPartition> parts;
		bool old_form = true;
		EXPECT_FALSE(kora::updater::parse_mark(c.text, &parts, &old_form)) << c.name;
		EXPECT_FALSE(old_form) << c.name;
	}
}

// The fields of line `n` (1: the first after the header) of `mark`, changed by `change`.
std::string ChangeLine(const std::string &mark, int n, void (*change)(std::vector<std::string> &fields)) {
	size_t start = 0;
	for (int i = 0; i < n; ++i)
		start = mark.find('\n', start) + 1;
	size_t end = mark.find('\n', start);
	std::vector<std::string> fields;
	std::string line = mark.substr(start, end - start);
	for (int i = 0; i < 6; ++i) {  // six fields, then the name with its blanks
		size_t blank = line.find(' ');
		fields.push_back(line.substr(0, blank));
		line.erase(0, blank + 1);
	}
	fields.push_back(line);
	change(fields);
	std::string changed;
	for (const std::string &field : fields)
		changed += (changed.empty() ? "" : " ") + field;
	return mark.substr(0, start) + changed + mark.substr(end);
}

class BadMark : public testing::TestWithParam<UpdateFlash> {};

INSTANTIATE_TEST_SUITE_P(Flash, BadMark, testing::Values(UpdateFlash::kRedBoot, UpdateFlash::kSecond),
                         [](const testing::TestParamInfo<UpdateFlash> &flash) { return UpdateFlashName(flash.param); });

// A run cut off once its copy was marked; then its mark changed, and the record made
// to name the changed mark (as if the updater had written it): the next run writes
// nothing, keeps the mark and says it cannot be read. The mark put back, the run
// finishes the cut-off one and updates.
TEST_P(BadMark, ProvesNoCopyAndNothingIsWritten) {
	const UpdateFlash type = GetParam();
	struct Case {
		const char *name;
		void (*change)(std::vector<std::string> &fields);  // base size length bytes whole data name
	} cases[] = {
		{"a negative byte count", [](std::vector<std::string> &f) { f[3] = "-" + f[3]; }},
		{"a byte count with a sign", [](std::vector<std::string> &f) { f[3] = "+" + f[3]; }},
		{"base + size past 4 GiB", [](std::vector<std::string> &f) { f[0] = "0xFFFFF000"; }},
		{"a name differing from the next only in case", [](std::vector<std::string> &f) { f[6] = "ZIMAGE"; }},
		{"a name leading out of b@ckup", [](std::vector<std::string> &f) { f[6] = "../" + f[6]; }},
		{"a name ending in a carriage return", [](std::vector<std::string> &f) { f[6] += "\r"; }},
	};
	std::string reference = CleanRun(type, "/volume1/clean");
	KilledRun(type, kPackage);
	const std::string mark_path = std::string(kPackage) + "/b@ckup/in-use";
	const std::string mark = ReadFile(mark_path), record = ReadFile("/etc/updater.unfinished");
	ASSERT_NE(mark.find(" zImage\n"), std::string::npos) << mark;  // the second line, on both types
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string bad = ChangeLine(mark, 1, c.change);
		kora::updater::Digest digest{};
		ASSERT_TRUE(kora::updater::digest_text(bad, &digest));
		WriteFile(mark_path, bad, 0600);
		WriteFile("/etc/updater.unfinished", std::string(kPackage) + "\nin-use " + kora::updater::digest_hex(digest) + "\n",
		          0600);
		std::string before = FlashState(type);
		size_t log_before = DeviceLog().size();
		ClearSyslog();

		RunResult r = RunPackage(kPackage);
		EXPECT_EQ(r.status, 15) << r.err;
		EXPECT_TRUE(FlashState(type) == before) << "the flash changed";
		EXPECT_EQ(ChangesSince(log_before), std::vector<std::string>{});
		EXPECT_EQ(ReadFile(mark_path), bad);
		EXPECT_TRUE(SyslogContains("the mark [" + mark_path + "] cannot be read"));
	}
	WriteFile(mark_path, mark, 0600);
	WriteFile("/etc/updater.unfinished", record, 0600);
	RunResult r = RunPackage(kPackage);
	EXPECT_EQ(r.status, 0) << r.err;
	EXPECT_TRUE(FlashState(type) == reference) << "not the new flash";
}

}  // namespace
