// Tests of the library-wide error state: codes survive successes, the file and line
// follow the setter, and repeated failures hold one symbol block.
#include <malloc.h>
#include <gtest/gtest.h>

#include "kora/error.h"

namespace {

TEST(ErrorState, ZeroBeforeAnyFailure) {
	EXPECT_EQ(KLIBErrorGet(), 0);
	EXPECT_EQ(KLIBErrorGetFile(), nullptr);
	EXPECT_EQ(KLIBErrorGetLine(), 0);
}

TEST(ErrorState, CodeSurvivesLaterSuccesses) {
	KLIBErrorSet(KLIB_ERR_OPEN, "file_get_key_value.c", 42);
	// Successful calls never clear the code.
	EXPECT_EQ(KLIBErrorLogClear(nullptr), 0);
	EXPECT_EQ(KLIBErrorGet(), 0x0900);
	EXPECT_STREQ(KLIBErrorGetFile(), "file_get_key_value.c");
	EXPECT_EQ(KLIBErrorGetLine(), 42);
}

TEST(ErrorState, SetCodeClearsFileAndLine) {
	KLIBErrorSet(KLIB_ERR_READ, "x.c", 7);
	KLIBErrorSetCode(KLIB_ERR_OUT_OF_MEMORY);
	EXPECT_EQ(KLIBErrorGet(), 0x0200);
	EXPECT_EQ(KLIBErrorGetFile(), nullptr);
	EXPECT_EQ(KLIBErrorGetLine(), 0);
}

TEST(ErrorState, RepeatedFailuresHoldOneSymbolBlock) {
	KLIBErrorSet(KLIB_ERR_NOT_FOUND, "a.c", 1);
	size_t after_one = mallinfo2().uordblks;
	for (int i = 0; i < 1000; ++i)
		KLIBErrorSet(KLIB_ERR_NOT_FOUND, "a.c", i);
	size_t after_thousand = mallinfo2().uordblks;
	// One block of symbols is a few kilobytes; a thousand would be megabytes.
	EXPECT_LT(after_thousand, after_one + 16384);
}

TEST(ErrorState, PrintStackWritesTheCapturedFrames) {
	KLIBErrorSet(KLIB_ERR_WRITE, "x.c", 3);
	testing::internal::CaptureStdout();
	KLIBErrorPrintStack();
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find('\n'), std::string::npos);
}

}  // namespace
