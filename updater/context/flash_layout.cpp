// flash_layout.cpp - the two fixed flash layouts and the working copies that an
// update run takes of the one its model uses.
#include "context/flash_layout.h"

#include <cstring>

#include "context/update_state.h"

static_assert(sizeof(FISDIRENTRY) == 256, "a FIS directory entry is 256 bytes");

PATCHINFO gPatchInfo[UPDT_MAX_PATCHINFO];
UPDTDEVMAP gDevTable[UPDT_MAX_PATCHINFO];
uint32_t gEraseBlockSize;

namespace {

// Small-flash layout: 6 partitions, the FIS directory on /dev/mtd5.
const PATCHINFO kSmallFlashPatchInfo[] = {
	{"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
	{"zImage", "zImage", 0, 0, 0, 0, 0, 0},
	{"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
	{"vendor", "vendor", 0, 0, 0, 0, 0, 0},
	{"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
	{"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
};
const UPDTDEVMAP kSmallFlashDevices[] = {
	{"RedBoot", "/dev/mtd0"}, {"zImage", "/dev/mtd1"},         {"rd.gz", "/dev/mtd2"},
	{"vendor", "/dev/mtd3"},  {"RedBoot Config", "/dev/mtd4"}, {"FIS Directory", "/dev/mtd5"},
	{nullptr, nullptr},
};

// Standard layout: 8 partitions, the FIS directory on /dev/mtd7.
const PATCHINFO kStandardPatchInfo[] = {
	{"RedBoot", "RedBoot.msys", 0, 0, 0, 0, 0, 0},
	{"zImage", "zImage", 0, 0, 0, 0, 0, 0},
	{"rd.gz", "rd.bin", 0, 0, 0, 0, 0, 0},
	{"AllLib.tgz", "AllLib.tgz", 0, 0, 0, 0, 0, 0},
	{"vendor", "vendor", 0, 0, 0, 0, 0, 0},
	{"koracfg", "koracfg", 0, 0, 0, 0, 0, 0},
	{"RedBoot Config", "RedBoot Config", 0, 0, 0, 0, 0, 0},
	{"FIS Directory", "FIS Directory", 0, 0, 0, 0, 0, 0},
};
const UPDTDEVMAP kStandardDevices[] = {
	{"RedBoot", "/dev/mtd0"}, {"zImage", "/dev/mtd1"},  {"rd.gz", "/dev/mtd2"},
	{"AllLib.tgz", "/dev/mtd3"}, {"vendor", "/dev/mtd4"}, {"koracfg", "/dev/mtd5"},
	{"RedBoot Config", "/dev/mtd6"}, {"FIS Directory", "/dev/mtd7"}, {nullptr, nullptr},
};

static_assert(sizeof(kStandardPatchInfo) / sizeof(PATCHINFO) < UPDT_MAX_PATCHINFO);
static_assert(sizeof(kStandardDevices) / sizeof(UPDTDEVMAP) <= UPDT_MAX_PATCHINFO);

}  // namespace

int UPDTSelectLayout(int fVinto) {
	memset(gPatchInfo, 0, sizeof(gPatchInfo));
	memset(gDevTable, 0, sizeof(gDevTable));
	if (fVinto) {
		strcpy(gszDevMtdPartition, "/dev/mtd5");
		memcpy(gPatchInfo, kSmallFlashPatchInfo, sizeof(kSmallFlashPatchInfo));
		memcpy(gDevTable, kSmallFlashDevices, sizeof(kSmallFlashDevices));
		return static_cast<int>(sizeof(kSmallFlashPatchInfo) / sizeof(PATCHINFO));
	}
	strcpy(gszDevMtdPartition, "/dev/mtd7");
	memcpy(gPatchInfo, kStandardPatchInfo, sizeof(kStandardPatchInfo));
	memcpy(gDevTable, kStandardDevices, sizeof(kStandardDevices));
	return static_cast<int>(sizeof(kStandardPatchInfo) / sizeof(PATCHINFO));
}
