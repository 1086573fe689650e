// flash.cpp - flash and md fixtures: tables written in the device server's text
// form and handed to it, and what the devices hold read back.
#include "support/flash.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/mtd_control.h"
#include "sandbox/sandbox_paths.hpp"
#include "support/appliance.hpp"
#include "support/device_server_start.hpp"

namespace kora::test {

namespace {

constexpr const char *kFlashTable = "/sandbox/flash.table";
constexpr const char *kMdTable = "/sandbox/md.table";


std::string devices_file(const char *name) {
	return std::string(kora::sandbox::kDevicesDir) + "/" + name;
}

void start(const std::string &flash_table, const std::string &md_table) {
	kora::sandbox::start_device_server(KORA_DEVICE_SERVER_PATH, flash_table, md_table);
}

}  // namespace

void BuildDevices(const FlashTable &flash, const std::optional<MdTable> &md) {
	WriteFile(kFlashTable, FlashTableText(flash));
	if (md)
		WriteFile(kMdTable, MdTableText(*md));
	start(kFlashTable, md ? kMdTable : "");
}

void BuildMd(const MdTable &md) {
	WriteFile(kMdTable, MdTableText(md));
	start("", kMdTable);
}

std::string ReadPartition(int device) { return ReadFile("/dev/mtd" + std::to_string(device)); }

std::vector<FISDIRENTRY> ReadFisDirectory(int device) {
	std::string bytes = ReadPartition(device);
	std::vector<FISDIRENTRY> entries;
	for (size_t at = 0; at + sizeof(FISDIRENTRY) <= bytes.size(); at += sizeof(FISDIRENTRY)) {
		if (static_cast<unsigned char>(bytes[at]) == 0xFF)
			break;
		FISDIRENTRY entry;
		memcpy(&entry, bytes.data() + at, sizeof(entry));
		entries.push_back(entry);
	}
	return entries;
}

std::string EntryName(const FISDIRENTRY &entry) {
	return std::string(entry.name, strnlen(entry.name, sizeof(entry.name)));
}

std::string ReadChip() { return ReadFile(devices_file("chip")); }

std::vector<uint32_t> ReadPartitionTable() {
	std::vector<uint32_t> pairs(16, 0);
	int fd = open("/dev/mtd0", O_RDWR | O_CLOEXEC);
	int rc = fd >= 0 ? KORAPlatformMtdControl(fd, KORA_MTD_READ_TABLE, pairs.data()) : -1;
	int err = errno;
	if (fd >= 0)
		close(fd);
	if (rc != 0)
		throw std::runtime_error(std::string("read the partition table of /dev/mtd0: ") + strerror(err));
	return pairs;
}

void InjectFault(const std::string &rule) {
	std::string path = devices_file("faults");
	int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
	std::string line = rule + "\n";
	bool ok = fd >= 0 && write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
	if (fd >= 0)
		close(fd);
	if (!ok)
		throw std::runtime_error("the device server refused the fault: " + rule);
}

std::string DeviceLog() { return ReadFile(devices_file("log")); }

std::vector<std::string> DeviceLogLines(const std::string &part) {
	std::istringstream in(DeviceLog());
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		if (line.find(part) != std::string::npos)
			lines.push_back(line);
	return lines;
}

}  // namespace kora::test
