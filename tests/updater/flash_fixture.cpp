// flash_fixture.cpp - installed system, packages and flashes for update runs.
#include "updater/flash_fixture.hpp"

#include <unistd.h>

#include <sstream>
#include <stdexcept>

namespace kora::test {

namespace {

// The two model identifiers staged into korainfo.conf; the small-flash one is what
// installed_model() looks for when it reads the file back.
constexpr const char *kStandardModel = "koralink_ppc_2hd";
constexpr const char *kSmallFlashModel = "koralink_ppc_vinto";

std::string model_of(Edition edition) {
	return edition == Edition::kSmallFlash ? kSmallFlashModel : kStandardModel;
}

std::string installed_model() {
	std::string conf = ReadFile("/etc.defaults/korainfo.conf");
	// A staged system that names no small-flash model counts as standard, so StagePackage gives a
	// package of the same model only after StageInstalledSystem has written this file.
	return conf.find(kSmallFlashModel) != std::string::npos ? kSmallFlashModel : kStandardModel;
}

}  // namespace

void StageInstalledSystem(Edition edition) {
	WriteFile("/etc.defaults/korainfo.conf", "unique=\"" + model_of(edition) + "\"\n");
	WriteFile("/etc.defaults/VERSION",
	          "majorversion=\"2\"\nminorversion=\"2\"\nbuildphase=\"GM\"\nbuildnumber=\"950\"\n");
	WriteFile("/etc/korainfo.conf", "codepage=\"enu\"\n");
	WriteFile("/initrd/.keep", "");
	WriteFile("/sbin/sfdisk", ReadFile(KORA_SFDISK_PATH), 0755);
	WriteFile("/sim/sfdisk", "/dev/hda 1 print /dev/hda1  63  4194366  4194304  83  Linux\n");
}

void StagePackage(const std::string &dir, const std::map<std::string, std::string> &images) {
	WriteFile(dir + "/VERSION", "majorversion=\"2\"\nminorversion=\"3\"\nbuildphase=\"GM\"\n"
	                            "buildnumber=\"960\"\nunique=\"" + installed_model() +
	                                "\"\nextractsize=\"1000\"\n");
	WriteFile(dir + "/hda1.tgz", "new system files");
	for (const auto &[name, bytes] : images)
		WriteFile(dir + "/" + name, bytes);
}

// A linear congruential sequence whose state starts from the seed, so equal seeds give equal bytes
// and a size of 0 gives an empty string.
std::string ImageBytes(size_t size, unsigned seed) {
	std::string bytes(size, '\0');
	uint32_t x = seed * 2654435761u + 12345u;
	for (size_t i = 0; i < size; ++i) {
		x = x * 1103515245u + 12345u;
		// Masking to 7 bits keeps every byte within 0..0x7F.
		bytes[i] = static_cast<char>((x >> 16) & 0x7F);  // never 0xFF
	}
	return bytes;
}

FlashTable WithContents(FlashTable table) {
	// Seeds are handed out in table order (100, 101, ...), so each partition's bytes differ from
	// every other's.
	unsigned seed = 100;
	for (FlashPart &part : table.parts) {
		// The FIS directory keeps the table the flash was built with.
		if (part.name == "FIS Directory")
			continue;
		// Half the partition plus 100 bytes: a 0x40000-byte partition gets 0x20064 bytes.
		part.contents = ImageBytes(part.size / 2 + 100, seed++);
		if (table.type == FlashType::kSecond)  // the kernel's table counts the data, too
			part.data_length = static_cast<uint32_t>(part.contents.size());
	}
	return table;
}

RunResult RunPackage(const std::string &dir) {
	RunOptions opt;
	// The updater is started as if from the package directory, which it takes as the package.
	opt.argv0 = dir + "/updater";
	return RunUpdater({}, opt);
}

RunResult RunPackageUnderStrace(const std::string &dir, const std::vector<std::string> &strace_args,
                                const std::string &log) {
	std::string program = dir + "/updater";  // its directory is the package
	// A link left by an earlier run is removed first, since symlink() fails on an existing path.
	unlink(program.c_str());
	if (symlink(UpdaterPath().c_str(), program.c_str()) != 0)
		throw std::runtime_error("symlink " + program);
	// A sanitizer build's leak check cannot trace a process that strace traces: it is
	// left out of this run (env passes the setting on; other builds ignore it).
	std::vector<std::string> argv = {"ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-qq", "-y", "-o",
	                                 log.empty() ? "/dev/null" : log};
	argv.insert(argv.end(), strace_args.begin(), strace_args.end());
	argv.push_back(program);
	// env sets ASAN_OPTIONS and then runs strace, whose own options come before the traced
	// program, which goes last.
	RunResult r = Run("/usr/bin/env", argv);
	unlink(program.c_str());
	return r;
}

std::vector<std::string> TracedCalls(const std::string &log) {
	std::vector<std::string> calls;
	std::istringstream in(ReadFile(log));
	for (std::string line; std::getline(in, line);)
		if (!line.empty() && line.rfind("---", 0) != 0 && line.rfind("+++", 0) != 0)
			calls.push_back(line);
	return calls;
}

namespace {

// The system call's name is the text before the first '('; a line without one is returned whole.
std::string syscall_of(const std::string &line) { return line.substr(0, line.find('(')); }

}  // namespace

int CallOrdinal(const std::vector<std::string> &calls, size_t i) {
	int ordinal = 0;
	// Counts indices 0..i inclusive: for calls {open, read, open}, i = 2 gives 2.
	for (size_t n = 0; n <= i && n < calls.size(); ++n)
		if (syscall_of(calls[n]) == syscall_of(calls[i]))
			++ordinal;
	return ordinal;
}

size_t FindCall(const std::vector<std::string> &calls, const std::string &start, const std::string &part,
                int occurrence) {
	for (size_t i = 0; i < calls.size(); ++i)
		if (calls[i].rfind(start, 0) == 0 && calls[i].find(part) != std::string::npos && --occurrence == 0)
			return i;
	return calls.size();
}

std::string PartOfChip(const std::string &chip, const FlashTable &table, uint32_t start,
                       uint32_t size) {
	// table.base is the flash address of the chip image's first byte; substr() shortens a range
	// that runs past the image's end.
	return chip.substr(start - table.base, size);
}

std::vector<std::string> LinesWith(const std::string &text, const std::string &part) {
	std::istringstream in(text);
	std::vector<std::string> lines;
	for (std::string line; std::getline(in, line);)
		if (line.find(part) != std::string::npos)
			lines.push_back(line);
	return lines;
}

}  // namespace kora::test
