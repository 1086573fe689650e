// interrupted_fixture.cpp - flashes, packages and runs for updates that are cut off
// or end badly (interrupted_fixture.hpp).
#include "updater/interrupted_fixture.hpp"

#include <stdexcept>

#include "support/appliance.hpp"
#include "support/flash.hpp"
#include "support/flash_layouts.hpp"
#include "updater/flash_fixture.hpp"

namespace kora::test {

namespace {

// Each word has a blank on both sides, so it matches only as a whole word in a device log line.
// ChangesSince collects lines word by word in this order, so its result is grouped by kind of
// operation rather than by time. A line holding two of these words is collected twice.
const char *const kChanges[] = {" geometry ", " unlock ", " erase ", " write ", " fisentry ", " format ",
                                " partition "};

}  // namespace

std::string UpdateFlashName(UpdateFlash type) { return type == UpdateFlash::kRedBoot ? "RedBoot" : "Second"; }

FlashTable InterruptedFlash(UpdateFlash type) {
	if (type == UpdateFlash::kRedBoot)
		return WithContents(TinyStandardFlash());
	// The eight unit counts sum to 13 units, the second type's whole chip.
	return WithContents(SecondTypeFlash({1, 2, 2, 4, 1, 1, 1, 1}));
}

std::map<std::string, std::string> InterruptedImages(UpdateFlash type) {
	if (type == UpdateFlash::kRedBoot)
		return {{"zImage", ImageBytes(0x6800, 21)}, {"rd.bin", ImageBytes(0x2C00, 22)}};
	// 2 * 16384 + 1 = 32769 bytes is one byte over two 16 KiB units, so the kernel needs three.
	// 32668 bytes for the ramdisk still fits in two. On RedBoot, 0x6800 = 26624 bytes is 6.5
	// blocks of 4 KiB, so 7 blocks, and 0x2C00 = 11264 bytes needs 3.
	return {{"zImage", ImageBytes(2 * 16384 + 1, 21)}, {"rd.bin", ImageBytes(2 * 16384 - 100, 22)}};
}

std::string FlashState(UpdateFlash type) {
	std::string state = ReadChip();
	if (type == UpdateFlash::kSecond)
		for (uint32_t n : ReadPartitionTable())
			state += std::to_string(n) + " ";
	return state;
}

void RebootFlash(UpdateFlash type, const FlashTable &staged) {
	std::string chip = ReadChip();
	FlashTable table = staged;
	// The rebooted server runs without the injected faults. Its chip size is taken from the chip
	// as it is now.
	table.faults.clear();
	table.chip_size = static_cast<uint32_t>(chip.size());
	if (type == UpdateFlash::kRedBoot) {
		std::vector<FISDIRENTRY> dir = ReadFisDirectory(staged.fis_device);
		table.fis_device = -1;  // its partition holds the directory as the chip does
		// A part with no directory entry of its name keeps its staged position.
		for (FlashPart &part : table.parts)
			for (const FISDIRENTRY &entry : dir)
				if (EntryName(entry) == part.name) {
					part.start = entry.flash_base;
					part.size = entry.size;
					part.data_length = entry.data_length;
				}
	} else {
		// The table holds one (size, data length) pair per partition in order, so it needs at
		// least two entries per part. Each start is the running sum of earlier sizes: sizes 1, 2,
		// 2 give starts 0, 1, 3.
		std::vector<uint32_t> pairs = ReadPartitionTable();
		uint32_t start = 0;
		for (size_t i = 0; i < table.parts.size(); ++i) {
			table.parts[i].start = start;
			table.parts[i].size = pairs[2 * i];
			table.parts[i].data_length = pairs[2 * i + 1];
			start += pairs[2 * i];
		}
	}
	for (FlashPart &part : table.parts)
		part.contents = part.size == 0 ? "" : PartOfChip(chip, staged, part.start, part.size);
	BuildDevices(table);
}

std::vector<std::string> ChangesSince(size_t from) {
	std::vector<std::string> changes;
	// `from` is a byte offset into the log. substr throws std::out_of_range if it is past the
	// log's end.
	std::string log = DeviceLog().substr(from);
	for (const char *change : kChanges)
		for (const std::string &line : LinesWith(log, change))
			changes.push_back(line);
	return changes;
}

std::string CleanRun(UpdateFlash type, const std::string &dir) {
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(InterruptedFlash(type));
	StagePackage(dir, InterruptedImages(type));
	RunResult r = RunPackage(dir);
	if (r.status != 0)
		throw std::runtime_error("the clean run ended with " + std::to_string(r.status) + ": " + r.err);
	return FlashState(type);
}

std::string KilledRun(UpdateFlash type, const std::string &dir, std::string kill) {
	StageInstalledSystem(Edition::kStandard);
	BuildDevices(InterruptedFlash(type));
	std::string before = FlashState(type);
	StagePackage(dir, InterruptedImages(type));
	if (kill.empty())
		kill = type == UpdateFlash::kRedBoot ? "write mtd1 1 kill updater" : "format mtd0 1 kill updater";
	InjectFault(kill);
	RunResult r = RunPackage(dir);
	// 128 + 9 = 137 is the status of a process ended by signal 9. rfind(..., 0) == 0 is a prefix
	// test on the unfinished record.
	if (r.status != 128 + 9 || !FileExists(dir + "/b@ckup/in-use") ||
	    ReadFile("/etc/updater.unfinished").rfind(dir + "\nin-use ", 0) != 0)
		throw std::runtime_error("the run was not killed with its copy marked and recorded (" +
		                         std::to_string(r.status) + "): " + r.err);
	return before;
}

}  // namespace kora::test
