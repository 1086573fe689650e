// flash_table.cpp - the device server's table text of a test's flash and md device.
#include "support/flash_table.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kora::test {

namespace {

std::string hex(uint64_t value) {
	char text[24];
	snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
	return text;
}

void write_contents(const std::string &path, const std::string &contents) {
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << contents;
	out.close();
	if (!out)
		throw std::runtime_error("cannot write " + path);
}

}  // namespace

std::string FlashTableText(const FlashTable &table, const std::string &content_dir) {
	std::ostringstream text;
	text << "type " << (table.type == FlashType::kRedBoot ? "redboot" : "second") << "\n"
	     << "erasesize " << hex(table.erase_size) << "\nbase " << hex(table.base) << "\n";
	if (table.chip_size != 0)
		text << "chipsize " << hex(table.chip_size) << "\n";
	for (size_t i = 0; i < table.parts.size(); ++i) {
		const FlashPart &part = table.parts[i];
		text << "part \"" << part.name << "\" " << hex(part.start) << " " << hex(part.size);
		if (part.locked)
			text << " locked";
		if (part.data_length)
			text << " datalen=" << hex(*part.data_length);
		if (!part.contents.empty()) {
			std::string file = content_dir + "/flash-part-" + std::to_string(i) + ".bin";
			write_contents(file, part.contents);
			text << " file=" << file;
		}
		text << "\n";
	}
	if (table.fis_device >= 0)
		text << "fis mtd" << table.fis_device << "\n";
	for (const std::string &rule : table.faults)
		text << "fault " << rule << "\n";
	return text.str();
}

std::string MdTableText(const MdTable &md) {
	std::ostringstream text;
	text << "state " << (md.running ? "running" : "stopped") << "\nlevel " << md.level
	     << "\nsize " << md.size_kib << "\nraid_disks " << md.raid_disks << "\ndevsize "
	     << md.dev_size << "\nresync " << md.resync[0] << " " << md.resync[1] << " "
	     << md.resync[2] << "\n";
	return text.str();
}

}  // namespace kora::test
