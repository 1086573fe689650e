// Reading the FIS directory at the start of the flash phase: the directory is taken
// only when the reader's answers fit together (whole 256-byte entries, counts that
// agree, no more entries than the buffer holds); lookups ignore case.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "context/fis_directory.h"
#include "support/appliance.hpp"

using namespace kora::updater;
using namespace kora::test;

namespace {

// What the staged reader answers: to the size query (no buffer) and to the read.
struct Answer {
	int count;  // result
	int bytes;  // byte count stored
};
struct Reader {
	Answer query;
	Answer read;
	int entries_copied;  // entries placed into the buffer by the read
};
Reader gReader;

FISDIRENTRY Entry(const char *name, uint32_t base, uint32_t size, uint32_t length) {
	FISDIRENTRY e{};
	strncpy(e.name, name, sizeof(e.name));
	e.flash_base = base;
	e.size = size;
	e.data_length = length;
	return e;
}

int StagedReader(const char *, char *buffer, int cbBuffer, int *pcbRead) {
	if (buffer == nullptr) {
		*pcbRead = gReader.query.bytes;
		return gReader.query.count;
	}
	const FISDIRENTRY entries[] = {Entry("RedBoot", 0, 0x40000, 0x3A448),
	                               Entry("zImage", 0x40000, 0x200000, 0x1F0000),
	                               Entry("FIS Directory", 0x970000, 0x10000, 0x600)};
	int n = gReader.entries_copied;
	if (n > 3 || n * 256 > cbBuffer)
		n = cbBuffer / 256 < 3 ? cbBuffer / 256 : 3;  // a reader never writes past the buffer
	memcpy(buffer, entries, static_cast<size_t>(n) * sizeof(FISDIRENTRY));
	*pcbRead = gReader.read.bytes;
	return gReader.read.count;
}

TEST(FisDirectory, TakenOnlyWhenTheAnswersFit) {
	struct Case {
		const char *name;
		Reader reader;
		int code;   // library code of the read's status
		int count;  // entries held afterwards
	} cases[] = {
		{"three entries", {{3, 768}, {3, 768}, 3}, 0, 3},
		{"empty directory", {{0, 0}, {0, 0}, 0}, 0, 0},
		{"directory shrank between the calls", {{3, 768}, {2, 512}, 2}, 0, 2},
		{"size query fails", {{-1, 0}, {3, 768}, 3}, KLIB_ERR_READ, 0},
		{"read fails", {{3, 768}, {-1, 0}, 0}, KLIB_ERR_READ, 0},
		{"size not whole entries", {{3, 700}, {3, 700}, 3}, KLIB_ERR_MALFORMED, 0},
		{"negative size", {{3, -256}, {3, 768}, 3}, KLIB_ERR_MALFORMED, 0},
		{"query counts disagree", {{2, 768}, {3, 768}, 3}, KLIB_ERR_MALFORMED, 0},
		{"more entries than the buffer holds", {{2, 512}, {3, 768}, 3}, KLIB_ERR_MALFORMED, 0},
		{"read counts disagree", {{3, 768}, {3, 512}, 3}, KLIB_ERR_MALFORMED, 0},
	};
	for (const auto &c : cases) {
		gReader = c.reader;
		FisDirectory fis;
		kora::Status st = fis.read("/dev/mtd7", StagedReader);
		EXPECT_EQ(st.code(), c.code) << c.name;
		EXPECT_EQ(fis.count(), c.count) << c.name;
		EXPECT_EQ(fis.entries() != nullptr, c.code == 0) << c.name;
	}
	EXPECT_TRUE(SyslogContains(
		"read FIS directory /dev/mtd7: does not fit: more entries than the buffer holds (3, 2)"));
}

TEST(FisDirectory, LooksUpNamesIgnoringCaseAndLogsEveryEntry) {
	gReader = {{3, 768}, {3, 768}, 3};
	FisDirectory fis;
	ASSERT_TRUE(fis.read("/dev/mtd7", StagedReader).ok());
	ASSERT_NE(fis.find("ZIMAGE"), nullptr);
	EXPECT_EQ(fis.find("ZIMAGE")->flash_base, 0x40000u);
	EXPECT_EQ(fis.find("fis directory"), fis.entries() + 2);
	EXPECT_EQ(fis.find("rd.gz"), nullptr);
	EXPECT_EQ(fis.find(nullptr), nullptr);
	fis.log();
	EXPECT_TRUE(SyslogHas("number of partitions = [3]"));
	EXPECT_TRUE(SyslogHas("[zImage]  0x00040000  0x00200000  0x001F0000"));
	fis.clear();
	EXPECT_EQ(fis.count(), 0);
	EXPECT_EQ(fis.find("zImage"), nullptr);
}

}  // namespace
