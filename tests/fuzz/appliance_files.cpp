// appliance_files.cpp - the account files of appliance_files.hpp.
#include "appliance_files.hpp"
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "fuzz_support.hpp"

namespace kora::fuzz {

void write_path(const std::string &path, std::string_view bytes, unsigned mode) {
	::unlink(path.c_str());
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
	check(fd >= 0, "open of an appliance file");
	check(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write of an appliance file");
	check(::close(fd) == 0, "close of an appliance file");
}

std::string read_path(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

void write_account_files() {
	std::filesystem::create_directories("/usr/kora/etc/private");
	const char *hash = "$1$fuzzsalt$K2DQEcHnzmJXpZ5cxyUuD0";
	std::string shadow, smb;
	int uid = 1026;
	for (const char *name : {"admin", "alice", "bob", "carol"}) {
		shadow += std::string(name) + ":" + hash + ":18000:0:99999:7:::\n";
		smb += std::string(name) + ":" + std::to_string(uid++) +
		       ":XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX:8846F7EAEE8FB117AD06BDD830B7586C:[U          ]:LCT-5F5E1000:\n";
	}
	write_path("/etc/passwd",
	           "root:x:0:0:root:/root:/bin/sh\n"
	           "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
	           "alice:x:1026:100:Alice:/var/services/homes/alice:/bin/sh\n"
	           "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n"
	           "carol:x:1028:100::/var/services/homes/carol:/bin/sh\n");
	write_path("/etc/shadow", shadow, 0600);
	write_path("/etc/korauser.conf", "#$_@UID__INDEX@_$1028$\nadmin:31:\nalice:0:alice@example.com\n");
	write_path("/usr/kora/etc/private/smbpasswd", smb, 0600);
	write_path("/etc/group",
	           "#$_@GID__INDEX@_$65537$\nroot:x:0:\nusers:x:100:alice,bob\nadmins:x:101:admin\n"
	           "staff:x:65536:alice,carol\ndev:x:65537:bob\n");
	write_path("/etc/group_desc", "staff:Staff members\ndev:Developers\n");
	write_path("/etc/korainfo.conf", "runsamba=\"yes\"\ncodepage=\"enu\"\n");
}

}  // namespace kora::fuzz
