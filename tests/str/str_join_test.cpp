// Tests of the reallocation wrapper and of joining strings into a growing buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/str.h"
#include "str_fixture.hpp"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

TEST(StrMemRealloc, SizeZeroFreesAndGivesNull) {
	void *block = KLIBMemRealloc(nullptr, 16);
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(KLIBMemRealloc(block, 0), nullptr);  // freed: the sanitizer would see a leak
	EXPECT_EQ(KLIBMemRealloc(nullptr, 0), nullptr);
}

TEST(StrMemRealloc, GrowKeepsContent) {
	char *block = static_cast<char *>(KLIBMemRealloc(nullptr, 4));
	ASSERT_NE(block, nullptr);
	std::memcpy(block, "abc", 4);
	block = static_cast<char *>(KLIBMemRealloc(block, 4096));
	ASSERT_NE(block, nullptr);
	EXPECT_STREQ(block, "abc");
	std::free(block);
}

TEST(StrMemRealloc, FailedGrowthFreesTheOldBlockAndGivesNull) {
	const int status = RunInChild([] {
		void *block = std::malloc(64);
		LimitAddressSpace(64ull << 20);
		return KLIBMemRealloc(block, 1ull << 31) == nullptr ? 0 : 1;
	});
	EXPECT_EQ(status, 0);
}

struct JoinCase {
	std::vector<const char *> items;
	const char *sep;
	const char *expected;
};

std::string JoinName(const JoinCase &c) {
	std::string name;
	for (const char *item : c.items)
		name += item ? std::string("'") + item + "' " : "NULL ";
	return name + "sep '" + c.sep + "'";
}

TEST(StrJoin, JoinsNonNullItemsIntoAnExactNewBuffer) {
	const JoinCase cases[] = {
	    {{"a", nullptr, "b"}, ",", "a,b"},
	    {{"a", "b"}, "", "ab"},
	    {{"one"}, ", ", "one"},
	    {{nullptr, "x"}, "--", "x"},
	    {{"", ""}, ",", ","},
	    {{"share1", "share 2", "s3"}, ",", "share1,share 2,s3"},
	    {{"", "a", ""}, ":", ":a:"},
	};
	for (const JoinCase &c : cases) {
		SCOPED_TRACE(JoinName(c));
		char *buf = nullptr;
		int size = 0;
		ASSERT_EQ(KLIBStrJoin(c.items.data(), static_cast<int>(c.items.size()), c.sep, &buf,
		                      &size),
		          0);
		EXPECT_STREQ(buf, c.expected);
		// Every non-NULL item plus a separator each, plus the NUL.
		size_t need = 1;
		for (const char *item : c.items)
			need += item ? std::strlen(item) + std::strlen(c.sep) : 0;
		EXPECT_EQ(size, static_cast<int>(need));
		std::free(buf);
	}
}

TEST(StrJoin, GrowsASmallBufferAndKeepsALargeOne) {
	const char *items[] = {"alpha", "beta"};
	char *buf = static_cast<char *>(std::malloc(3));
	int size = 3;
	ASSERT_EQ(KLIBStrJoin(items, 2, ",", &buf, &size), 0);
	EXPECT_STREQ(buf, "alpha,beta");
	EXPECT_EQ(size, 12);

	char *large = static_cast<char *>(std::malloc(100));
	std::memset(large, 'Z', 100);
	int large_size = 100;
	char *const kept = large;
	ASSERT_EQ(KLIBStrJoin(items, 2, "+", &large, &large_size), 0);
	EXPECT_EQ(large, kept);
	EXPECT_EQ(large_size, 100);
	EXPECT_STREQ(large, "alpha+beta");
	EXPECT_EQ(large[99], '\0');  // the whole buffer was cleared
	std::free(buf);
	std::free(large);
}

struct JoinRefusal {
	const char *name;
	std::vector<const char *> items;  // the array (none: a NULL array)
	int count;
	const char *sep;
	bool null_buf_address;
	bool buffer_of_size_0;  // an existing buffer with a size of 0
	const char *message;
};

TEST(StrJoin, RefusesBadParametersAndEmptyInput) {
	const JoinRefusal cases[] = {
	    {"NULL array", {}, 2, ",", false, false, "Bad parameters!!"},
	    {"count 0", {"a"}, 0, ",", false, false, "Bad parameters!!"},
	    {"count -1", {"a"}, -1, ",", false, false, "Bad parameters!!"},
	    {"NULL separator", {"a"}, 1, nullptr, false, false, "Bad parameters!!"},
	    {"NULL buffer address", {"a"}, 1, ",", true, false, "Bad parameters!!"},
	    {"buffer of size 0", {"a"}, 1, ",", false, true, "Bad parameters!!"},
	    {"all NULL", {nullptr, nullptr}, 2, ",", false, false, "The input array is empty!!"},
	    {"all empty, empty separator", {"", ""}, 2, "", false, false,
	     "The input array is empty!!"},
	};
	for (const JoinRefusal &c : cases) {
		SCOPED_TRACE(c.name);
		ClearSyslog();
		KLIBErrorSetCode(0);
		char *buf = c.buffer_of_size_0 ? static_cast<char *>(std::malloc(8)) : nullptr;
		int size = 0;
		EXPECT_EQ(KLIBStrJoin(c.items.empty() ? nullptr : c.items.data(), c.count, c.sep,
		                      c.null_buf_address ? nullptr : &buf, &size),
		          -1);
		EXPECT_EQ(KLIBErrorGet(), 0x0D00);
		EXPECT_TRUE(SyslogContains("str_join.cpp:"));
		EXPECT_TRUE(SyslogContains(c.message));
		std::free(buf);
	}
}

TEST(StrJoin, ASumBeyondTheIntSizeIsOutOfMemory) {
	// The same 1 MiB item 2100 times: over 2^31 bytes joined, nothing allocated.
	const std::string big(1 << 20, 'x');
	const std::vector<const char *> items(2100, big.c_str());
	char *buf = nullptr;
	int size = 0;
	KLIBErrorSetCode(0);
	EXPECT_EQ(KLIBStrJoin(items.data(), static_cast<int>(items.size()), ",", &buf, &size), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0200);
	EXPECT_EQ(buf, nullptr);
	EXPECT_TRUE(SyslogContains("Out of memory!!"));
}

TEST(StrJoin, FailedGrowthFreesTheBufferAndLeavesNull) {
	const int status = RunInChild([] {
		const std::string big(1 << 20, 'x');
		const std::vector<const char *> items(1200, big.c_str());  // about 1.2 GiB
		char *buf = static_cast<char *>(std::malloc(16));
		int size = 16;
		LimitAddressSpace(256ull << 20);
		KLIBErrorSetCode(0);
		const int result = KLIBStrJoin(items.data(), 1200, ",", &buf, &size);
		return result == -1 && buf == nullptr && KLIBErrorGet() == 0x0200 ? 0 : 1;
	});
	EXPECT_EQ(status, 0);
}

}  // namespace
