// Tests of the plain log helpers, on real files in the sandbox.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "kora/error.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

TEST(ErrorLog, AppendCreatesTheFileAndKeepsFormatCharacters) {
	ASSERT_EQ(KLIBErrorLogSet("/var/log/test.log", "100%d %s done"), 0);
	ASSERT_EQ(KLIBErrorLogSet("/var/log/test.log", "second"), 0);
	EXPECT_EQ(ReadFile("/var/log/test.log"), "100%d %s done\nsecond\n");
}

TEST(ErrorLog, AppendRefusesNullArguments) {
	EXPECT_EQ(KLIBErrorLogSet(nullptr, "x"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
	EXPECT_EQ(KLIBErrorLogSet("/tmp/x.log", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0D00);
}

TEST(ErrorLog, AppendToMissingDirectoryFailsWithOpen) {
	EXPECT_EQ(KLIBErrorLogSet("/no/such/dir/x.log", "x"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0900);
}

TEST(ErrorLog, AppendToFullDeviceFails) {
	// /dev/full accepts the open and refuses every write with ENOSPC.
	EXPECT_EQ(KLIBErrorLogSet("/dev/full", "x"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0B00);
}

TEST(ErrorLog, ClearNullPathChangesNothing) { EXPECT_EQ(KLIBErrorLogClear(nullptr), 0); }

TEST(ErrorLog, ClearEmptiesOrCreates) {
	WriteFile("/var/log/big.log", std::string(20000, 'x'));
	EXPECT_EQ(KLIBErrorLogClear("/var/log/big.log"), 0);
	EXPECT_EQ(FileSize("/var/log/big.log"), 0);
	EXPECT_EQ(KLIBErrorLogClear("/var/log/new.log"), 0);
	EXPECT_EQ(FileSize("/var/log/new.log"), 0);
}

TEST(ErrorLog, ClearReportsAnOpenFailure) {
	EXPECT_EQ(KLIBErrorLogClear("/no/such/dir/x.log"), -1);
	EXPECT_EQ(KLIBErrorGet(), 0x0900);
}

}  // namespace
