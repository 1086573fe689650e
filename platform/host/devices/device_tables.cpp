// device_tables.cpp - reading the flash and md tables (see device_tables.hpp).
#include "device_tables.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "text_words.hpp"

namespace kora::devices {

namespace {

constexpr size_t kFisEntrySize = 256;

// Addresses are 32 bits wide: no chip byte lies at 2^32 or beyond.
constexpr uint64_t kAddressSpace = uint64_t{1} << 32;

struct PartLine {
	int line = 0;  // where the table gave it
	std::string name;
	uint64_t start = 0;
	uint64_t size = 0;
	bool locked = false;
	std::optional<uint32_t> data_length;
	std::string file;
};

struct FlashTable {
	FlashType type = FlashType::kRedBoot;
	uint64_t erase_size = 0x10000;
	uint64_t base = 0;
	uint64_t chip_size = 0;  // 0: up to the end of the last partition
	std::vector<PartLine> parts;
	std::optional<size_t> fis_device;
	// The lines that set them, for messages (0: not given).
	int erase_line = 0;
	int base_line = 0;
	int chip_line = 0;
	int fis_line = 0;
};

std::string at_line(int line, const std::string &error) {
	return line > 0 ? "line " + std::to_string(line) + ": " + error : error;
}

bool is_power_of_two(uint64_t n) { return n != 0 && (n & (n - 1)) == 0; }

bool read_text(const std::string &path, std::string *text) {
	std::ifstream in(path, std::ios::binary);
	if (!in)
		return false;
	std::stringstream ss;
	ss << in.rdbuf();
	*text = ss.str();
	return !in.bad();
}

std::string directory_of(const std::string &path) {
	size_t slash = path.rfind('/');
	return slash == std::string::npos ? "." : path.substr(0, slash);
}

// "" or the error of one `part` line.
std::string parse_part(const std::vector<std::string> &w, PartLine *part) {
	if (w.size() < 4 || w[1].size() > 16 || !parse_number(w[2], &part->start) ||
	    !parse_number(w[3], &part->size))
		return "part NAME START SIZE [locked] [datalen=N] [file=PATH]";
	part->name = w[1];
	for (size_t i = 4; i < w.size(); ++i) {
		uint64_t n = 0;
		if (w[i] == "locked")
			part->locked = true;
		else if (w[i].rfind("datalen=", 0) == 0 && parse_number(w[i].substr(8), &n) &&
		         n <= UINT32_MAX)
			part->data_length = static_cast<uint32_t>(n);
		else if (w[i].rfind("file=", 0) == 0 && w[i].size() > 5)
			part->file = w[i].substr(5);
		else
			return "unknown partition option " + w[i];
	}
	return "";
}

// "" or the error of line `line` of a flash table.
std::string parse_flash_line(const std::vector<std::string> &w, int line, FlashTable *table,
                             std::vector<std::string> *faults) {
	const std::string &key = w[0];
	uint64_t n = 0;
	if (key == "type" && w.size() == 2 && (w[1] == "redboot" || w[1] == "second")) {
		table->type = w[1] == "redboot" ? FlashType::kRedBoot : FlashType::kSecond;
	} else if (key == "erasesize") {
		if (w.size() != 2 || !parse_number(w[1], &n) || !is_power_of_two(n) || n > (1u << 30))
			return "erasesize N: a power of two up to 1 GiB";
		table->erase_size = n;
		table->erase_line = line;
	} else if (key == "base") {
		if (w.size() != 2 || !parse_number(w[1], &n) || n >= kAddressSpace)
			return "base ADDR: an address below 4 GiB";
		table->base = n;
		table->base_line = line;
	} else if (key == "chipsize") {
		if (w.size() != 2 || !parse_number(w[1], &n) || n == 0 || n > kAddressSpace)
			return "chipsize N: 1 byte to 4 GiB";
		table->chip_size = n;
		table->chip_line = line;
	} else if (key == "part") {
		PartLine part;
		part.line = line;
		if (std::string err = parse_part(w, &part); !err.empty())
			return err;
		table->parts.push_back(part);
	} else if (key == "fis" && w.size() == 2 && w[1].rfind("mtd", 0) == 0 &&
	           parse_number(w[1].substr(3), &n) && n < 8) {
		table->fis_device = static_cast<size_t>(n);
		table->fis_line = line;
	} else if (key == "fault") {
		std::string rule;
		for (size_t i = 1; i < w.size(); ++i)
			rule += (i > 1 ? " " : "") + w[i];
		faults->push_back(rule);
	} else {
		return "unknown or malformed line";
	}
	return "";
}

// The 256-byte directory entry of one partition line.
void put_fis_entry(uint8_t *entry, const PartLine &part, uint32_t data_length) {
	memset(entry, 0, kFisEntrySize);
	memcpy(entry, part.name.data(), part.name.size());
	const uint32_t fields[] = {static_cast<uint32_t>(part.start), static_cast<uint32_t>(part.start),
	                           static_cast<uint32_t>(part.size), 0, data_length};
	for (size_t f = 0; f < std::size(fields); ++f)
		for (int b = 0; b < 4; ++b)
			entry[16 + 4 * f + b] = static_cast<uint8_t>(fields[f] >> (8 * b));
}

std::string fill_contents(const FlashTable &table, const std::string &dir, FlashChip *chip,
                          std::vector<uint32_t> *file_sizes) {
	for (size_t i = 0; i < table.parts.size(); ++i) {
		const PartLine &part = table.parts[i];
		file_sizes->push_back(0);
		if (part.file.empty())
			continue;
		std::string path = part.file[0] == '/' ? part.file : dir + "/" + part.file;
		struct stat st;
		if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			return at_line(part.line, path + " is not a readable file");
		std::string data;
		if (!read_text(path, &data))
			return at_line(part.line, "cannot read " + path);
		if (data.size() > part.size)
			return at_line(part.line, path + " does not fit partition " + part.name);
		memcpy(chip->bytes().data() + chip->partition(i).range.start, data.data(), data.size());
		(*file_sizes)[i] = static_cast<uint32_t>(data.size());
	}
	return "";
}

std::string write_fis_directory(const FlashTable &table, const std::vector<uint32_t> &file_sizes,
                                FlashChip *chip) {
	size_t dev = *table.fis_device;
	if (dev >= table.parts.size() || !table.parts[dev].file.empty())
		return at_line(table.fis_line, "fis: no such partition, or one filled from a file");
	size_t bytes = table.parts.size() * kFisEntrySize;
	if (bytes > table.parts[dev].size)
		return at_line(table.fis_line, "fis: the directory does not fit its partition");
	uint8_t *at = chip->bytes().data() + chip->partition(dev).range.start;
	for (size_t i = 0; i < table.parts.size(); ++i) {
		const PartLine &part = table.parts[i];
		uint32_t data_length = part.data_length ? *part.data_length
		                       : i == dev        ? static_cast<uint32_t>(bytes)
		                                         : file_sizes[i];
		put_fis_entry(at + i * kFisEntrySize, part, data_length);
	}
	return "";
}

// "" or what is wrong with one partition's place: it starts at or after the
// chip's first byte and ends by 2^32 (checked so that no sum wraps).
std::string check_part_place(const FlashTable &table, const PartLine &part) {
	if (part.start < table.base || part.start >= kAddressSpace ||
	    part.size > kAddressSpace - part.start)
		return at_line(part.line, "partition " + part.name +
		                              " lies outside the addresses from base to 4 GiB");
	return "";
}

std::string check_geometry(FlashTable *table) {
	if (table->type == FlashType::kSecond) {
		table->erase_size = kUnitSize;
		table->chip_size = uint64_t{kUnitSize} * kUnitCount;
		if (table->parts.size() != kSecondTypePartitions || table->fis_device)
			return "the second type has 8 partitions and no FIS directory";
	}
	if (table->parts.empty() || table->parts.size() > 8)
		return "a flash has 1 to 8 partitions";
	for (const PartLine &part : table->parts)
		if (std::string err = check_part_place(*table, part); !err.empty())
			return err;
	if (table->chip_size == 0)
		for (const PartLine &part : table->parts)
			table->chip_size = std::max(table->chip_size, part.start - table->base + part.size);
	int line = table->chip_line > 0 ? table->chip_line : table->erase_line;
	if (table->chip_size % table->erase_size != 0)
		return at_line(line, "the chip size is not a whole number of erase blocks");
	if (table->chip_size > kAddressSpace - table->base)
		return at_line(table->chip_line > 0 ? table->chip_line : table->base_line,
		               "the chip passes the 4 GiB address space");
	return "";
}

// The device of the FIS directory, the one the kernel rewrites entries on: the one
// the `fis` line fills, else the partition RedBoot names "FIS directory".
std::optional<size_t> directory_device(const FlashTable &table) {
	if (table.fis_device)
		return table.fis_device;
	for (size_t i = 0; i < table.parts.size(); ++i)
		if (strcasecmp(table.parts[i].name.c_str(), "FIS directory") == 0)
			return i;
	return std::nullopt;
}

std::string build_chip(FlashTable &table, const std::string &dir, std::unique_ptr<FlashChip> *out) {
	if (std::string err = check_geometry(&table); !err.empty())
		return err;
	auto chip = std::make_unique<FlashChip>(table.type, static_cast<uint32_t>(table.base),
	                                        static_cast<uint32_t>(table.erase_size), table.chip_size);
	for (const PartLine &part : table.parts)
		if (chip->add_partition(part.start, part.size, part.data_length.value_or(0)) != 0)
			return at_line(part.line,
			               "partition " + part.name + " is not erase-block aligned inside the chip");
	if (std::optional<size_t> device = directory_device(table))
		chip->set_fis_device(*device);
	std::vector<uint32_t> file_sizes;
	if (std::string err = fill_contents(table, dir, chip.get(), &file_sizes); !err.empty())
		return err;
	if (table.fis_device)
		if (std::string err = write_fis_directory(table, file_sizes, chip.get()); !err.empty())
			return err;
	for (size_t i = 0; i < table.parts.size(); ++i)
		if (table.parts[i].locked)
			chip->lock_range(chip->partition(i).range);
	*out = std::move(chip);
	return "";
}

// Calls `line_fn(words, number)` for each line that has words; "" or "line N: error".
template <typename F>
std::string for_each_line(const std::string &text, F line_fn) {
	std::istringstream in(text);
	std::string line;
	for (int number = 1; std::getline(in, line); ++number) {
		std::vector<std::string> words = split_words(line);
		if (words.empty())
			continue;
		if (std::string err = line_fn(words, number); !err.empty())
			return at_line(number, err);
	}
	return "";
}

// "" or the error of one line of an md table.
std::string parse_md_line(const std::vector<std::string> &w, MdArray *md,
                          std::vector<std::string> *faults) {
	struct Field {
		const char *key;
		int *value;
	} fields[] = {
		{"level", &md->info.level},         {"size", &md->info.size},
		{"raid_disks", &md->info.raid_disks}, {"nr_disks", &md->info.nr_disks},
		{"active_disks", &md->info.active_disks}, {"working_disks", &md->info.working_disks},
		{"failed_disks", &md->info.failed_disks}, {"spare_disks", &md->info.spare_disks},
		{"chunk_size", &md->info.chunk_size},
	};
	uint64_t n = 0;
	if (w[0] == "state" && w.size() == 2 && (w[1] == "running" || w[1] == "stopped")) {
		md->running = w[1] == "running";
		return "";
	}
	if (w[0] == "devsize" && w.size() == 2 && parse_number(w[1], &n)) {
		md->dev_size = n;
		return "";
	}
	if (w[0] == "resync" && w.size() == 4) {
		for (int i = 0; i < 3; ++i) {
			if (!parse_number(w[1 + i], &n) || n > UINT32_MAX)
				return "resync FLAG DONE TOTAL";
			md->resync[i] = static_cast<uint32_t>(n);
		}
		return "";
	}
	if (w[0] == "fault") {
		std::string rule;
		for (size_t i = 1; i < w.size(); ++i)
			rule += (i > 1 ? " " : "") + w[i];
		faults->push_back(rule);
		return "";
	}
	for (const Field &field : fields) {
		if (w[0] != field.key)
			continue;
		// A signed 32-bit field: "-1" (linear) is written as such.
		bool negative = w.size() == 2 && !w[1].empty() && w[1][0] == '-';
		if (w.size() != 2 || !parse_number(negative ? w[1].substr(1) : w[1], &n) || n > INT32_MAX)
			return std::string(field.key) + " N";
		*field.value = negative ? -static_cast<int>(n) : static_cast<int>(n);
		return "";
	}
	return "unknown or malformed line";
}

}  // namespace

std::string load_flash_table(const std::string &path, std::unique_ptr<FlashChip> *chip,
                             std::vector<std::string> *faults) {
	std::string text;
	if (!read_text(path, &text))
		return "cannot read " + path;
	FlashTable table;
	std::string err = for_each_line(text, [&](const std::vector<std::string> &w, int line) {
		return parse_flash_line(w, line, &table, faults);
	});
	if (err.empty())
		err = build_chip(table, directory_of(path), chip);
	return err.empty() ? "" : path + ": " + err;
}

std::string load_md_table(const std::string &path, MdArray *md, std::vector<std::string> *faults) {
	std::string text;
	if (!read_text(path, &text))
		return "cannot read " + path;
	std::string err = for_each_line(text, [&](const std::vector<std::string> &w, int) {
		return parse_md_line(w, md, faults);
	});
	return err.empty() ? "" : path + ": " + err;
}

}  // namespace kora::devices
