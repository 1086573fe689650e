// Tests of writing a string hash as a settings section: the header, the pairs in
// slot order with the default and the backup-set line formats, refused formats, and
// write failures on a full device.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "kora/error.h"
#include "kora/hash.h"

namespace {

struct HashFree {
	void operator()(KLIBSZHASH *hash) const noexcept { KLIBSzHashFree(hash); }
};
using HashPtr = std::unique_ptr<KLIBSZHASH, HashFree>;

// "workgroup" (slot 30) is set first, "security" (8) and "a" (4) after it.
HashPtr SampleHash() {
	PKLIBSZHASH hash = KLIBSzHashAlloc(0);
	KLIBSzHashSetValue(&hash, "workgroup", "HOME");
	KLIBSzHashSetValue(&hash, "security", "user");
	KLIBSzHashSetValue(&hash, "a", "");
	return HashPtr(hash);
}

// Runs the writer on a memory stream; returns its result and what it wrote.
std::pair<int, std::string> Write(const char *section, const KLIBSZHASH *hash,
                                  const char *format) {
	char *buffer = nullptr;
	size_t size = 0;
	FILE *fp = open_memstream(&buffer, &size);
	int result = KLIBSzHashHash2File(fp, section, hash, format);
	std::fclose(fp);
	std::string text(buffer, size);
	std::free(buffer);
	return {result, text};
}

TEST(HashFile, WritesHeaderAndPairsInSlotOrder) {
	HashPtr hash = SampleHash();
	struct Case { const char *section; bool with_hash; const char *format;
	              const char *expected; } cases[] = {
	    {"global", true, nullptr, "[global]\na=\nsecurity=user\nworkgroup=HOME\n"},
	    {"set1", true, "\t%s=\"%s\"\n", "[set1]\n\ta=\"\"\n\tsecurity=\"user\"\n\tworkgroup=\"HOME\"\n"},
	    {nullptr, true, "%s = %s\n", "a = \nsecurity = user\nworkgroup = HOME\n"},
	    {"only header", false, nullptr, "[only header]\n"},
	    {nullptr, false, nullptr, ""},
	    {nullptr, true, "%s=%s%%\n", "a=%\nsecurity=user%\nworkgroup=HOME%\n"}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.expected);
		auto [result, text] = Write(c.section, c.with_hash ? hash.get() : nullptr, c.format);
		EXPECT_EQ(result, 0);
		EXPECT_EQ(text, c.expected);
	}
}

TEST(HashFile, RefusedFormatsWriteNothing) {
	HashPtr hash = SampleHash();
	const char *formats[] = {
	    "%s: %s\n",        // no "="
	    "%s=%s",           // no newline
	    "=%s%s\n",         // "=" before the first "%s"
	    "%s=\n",           // one "%s"
	    "%s=%s %d\n",      // a conversion with no argument behind it
	    "%s=%n%s\n",       // a write through a missing argument
	    "%s=%s%s\n",       // a third string
	};
	for (const char *format : formats) {
		SCOPED_TRACE(format);
		KLIBErrorSetCode(0);
		auto [result, text] = Write("sec", hash.get(), format);
		EXPECT_EQ(result, -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
		EXPECT_EQ(text, "");
	}
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBSzHashHash2File(nullptr, "sec", hash.get(), nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

// A full device: the buffered lines fail when they are written out, and the call
// reports it instead of returning success.
TEST(HashFile, FullDeviceFailsWithWriteError) {
	HashPtr hash = SampleHash();
	struct Case { const char *section; const KLIBSZHASH *hash; } cases[] = {
	    {"global", hash.get()}, {nullptr, hash.get()}, {"header only", nullptr}};
	for (const Case &c : cases) {
		FILE *fp = std::fopen("/dev/full", "w");
		ASSERT_NE(fp, nullptr);
		KLIBErrorSetCode(0);
		EXPECT_EQ(KLIBSzHashHash2File(fp, c.section, c.hash, nullptr), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
		std::fclose(fp);
	}
	// An unbuffered stream fails at the first line.
	FILE *fp = std::fopen("/dev/full", "w");
	std::setvbuf(fp, nullptr, _IONBF, 0);
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBSzHashHash2File(fp, "global", hash.get(), nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_WRITE);
	std::fclose(fp);
}

}  // namespace
