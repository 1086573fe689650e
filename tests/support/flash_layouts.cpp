// flash_layouts.cpp - the flash layouts the tests and the demo use (see
// flash_layouts.hpp).
#include "support/flash_layouts.hpp"

#include <iterator>

namespace kora::test {

namespace {

// The standard layout, in device order: name, size with 64 KiB erase blocks, and
// the size in the tiny walk flash's 4 KiB erase blocks.
struct StandardPart {
	const char *name;
	uint32_t size;
	uint32_t tiny_size;
};
constexpr StandardPart kStandardLayout[] = {
	{"RedBoot", 0x40000, 0x2000},        {"zImage", 0x100000, 0x6000},
	{"rd.gz", 0x100000, 0x6000},         {"AllLib.tgz", 0x100000, 0x4000},
	{"vendor", 0x10000, 0x1000},         {"koracfg", 0x80000, 0x2000},
	{"RedBoot Config", 0x10000, 0x1000}, {"FIS Directory", 0x10000, 0x1000},
};
constexpr uint32_t kStandardBase = 0xFFC00000;
constexpr uint32_t kStandardChip = 0x400000;

// The small-flash edition's partitions in device order, not in address order.
constexpr struct {
	const char *name;
	uint32_t start;
	uint32_t size;
	bool locked;
} kSmallLayout[] = {
	{"RedBoot", 0xFFF00000, 0x40000, true},         {"zImage", 0xFFE00000, 0xD0000, false},
	{"rd.gz", 0xFFF40000, 0xB0000, false},          {"vendor", 0xFFED0000, 0x10000, false},
	{"RedBoot Config", 0xFFEE0000, 0x10000, false}, {"FIS Directory", 0xFFFF0000, 0x10000, false},
};

// The demo's second-type flash: units and data lengths of each partition.
constexpr struct {
	int units;
	uint32_t data_length;
} kDemoSecond[] = {
	{16, 0x3A448}, {64, 0xC5EDA}, {64, 0xAEE2C}, {64, 0xE0000},
	{1, 0x4000},   {32, 0x20000}, {1, 0x1000},   {1, 0x800},
};

constexpr uint32_t kUnitSize = 16384;

}  // namespace

FlashTable ConsecutiveFlash(uint32_t base, uint32_t erase_size,
                            const std::vector<std::pair<std::string, uint32_t>> &parts) {
	FlashTable t;
	t.erase_size = erase_size;
	t.base = base;
	uint32_t start = base;
	for (const auto &[name, size] : parts) {
		t.parts.push_back({name, start, size, "", false, {}});
		start += size;
	}
	t.fis_device = static_cast<int>(parts.size()) - 1;
	return t;
}

FlashTable StandardFlash() {
	std::vector<std::pair<std::string, uint32_t>> parts;
	for (const StandardPart &part : kStandardLayout)
		parts.emplace_back(part.name, part.size);
	FlashTable t = ConsecutiveFlash(kStandardBase, 0x10000, parts);
	t.chip_size = kStandardChip;
	return t;
}

FlashTable TinyStandardFlash() {
	std::vector<std::pair<std::string, uint32_t>> parts;
	for (const StandardPart &part : kStandardLayout)
		parts.emplace_back(part.name, part.tiny_size);
	FlashTable t = ConsecutiveFlash(0x20000000, 0x1000, parts);
	t.parts[0].locked = true;
	return t;
}

FlashTable SmallFlash() {
	FlashTable t;
	t.base = 0xFFE00000;
	t.chip_size = 0x200000;
	for (const auto &part : kSmallLayout)
		t.parts.push_back({part.name, part.start, part.size, "", part.locked, {}});
	t.fis_device = static_cast<int>(std::size(kSmallLayout)) - 1;
	return t;
}

FlashTable SecondTypeFlash(const std::vector<int> &units) {
	FlashTable t;
	t.type = FlashType::kSecond;
	t.erase_size = kUnitSize;
	uint32_t start = 0;
	for (size_t i = 0; i < units.size(); ++i) {
		uint32_t size = static_cast<uint32_t>(units[i]) * kUnitSize;
		t.parts.push_back({kStandardLayout[i % 8].name, start, size, "", false, {}});
		start += size;
	}
	return t;
}

FlashTable DemoFlash(bool second) {
	if (!second) {
		FlashTable t = StandardFlash();
		t.parts[0].locked = true;
		return t;
	}
	std::vector<int> units;
	for (const auto &part : kDemoSecond)
		units.push_back(part.units);
	FlashTable t = SecondTypeFlash(units);
	for (size_t i = 0; i < t.parts.size(); ++i)
		t.parts[i].data_length = kDemoSecond[i].data_length;
	return t;
}

}  // namespace kora::test
