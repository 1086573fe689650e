// bond_files.cpp - rewriting the interface files of a bond and its slaves, the copy
// commands and the ".saved" copies that undo a failed change.
#include "net/bond_files.hpp"

#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "core/boundary.hpp"
#include "core/owners.hpp"
#include "core/shell_quote.hpp"
#include "file/file_internal.hpp"
#include "kora/net.h"

namespace kora::net {

namespace {

constexpr const char *kScriptsDir = "/etc/sysconfig/network-scripts/ifcfg-";
constexpr const char *kLineFormat = "%s=%s\n";
constexpr int kHashSize = 1024;
constexpr int kBootProtoSize = 64;

// BONDING_OPTS of each supported mode; the double quotes belong to the value.
const char *bonding_options(int mode) {
	switch (mode) {
	case KORA_BOND_MODE_8023AD:
		return "\"mode=4 use_carrier=0 miimon=100 updelay=100 lacp_rate=fast\"";
	case KORA_BOND_MODE_BALANCE_ALB:
		return "\"mode=balance-alb use_carrier=0 miimon=100 updelay=100\"";
	case KORA_BOND_MODE_ACTIVE_BACKUP:
		return "\"mode=active-backup use_carrier=0 miimon=100 updelay=100 primary=eth0\"";
	default:
		return nullptr;
	}
}

// The keys set and the keys deleted by one rewrite of an interface file.
struct KeyChanges {
	HashOwner set{KLIBSzHashAlloc(kHashSize)};
	HashOwner remove{KLIBSzHashAlloc(kHashSize)};

	bool ready() const { return set && remove; }
	bool put(const char *key, const char *value) {
		PKLIBSZHASH raw = set.release();
		bool ok = KLIBSzHashSetValue(&raw, key, value) >= 0;
		set.reset(raw);
		return ok;
	}
	bool drop(const char *key) {
		PKLIBSZHASH raw = remove.release();
		bool ok = KLIBSzHashSetValue(&raw, key, "") >= 0;
		remove.reset(raw);
		return ok;
	}
};

// KORANetLinkAggrIBootProtoCheck: BOOTPROTO becomes "dhcp" unless the file says
// "static" or "dhcp" (either case); a file without a readable value counts as none.
bool check_boot_proto(const std::string &file, KeyChanges *changes) {
	char value[kBootProtoSize] = "";
	int found = 0;
	if (kora::file::get_key_value(file.c_str(), "BOOTPROTO", value, sizeof(value), 0, &found).ok() && found > 0 &&
	    (strcasecmp(value, "static") == 0 || strcasecmp(value, "dhcp") == 0))
		return true;
	return changes->put("BOOTPROTO", "dhcp");
}

Status rewrite_file(const std::string &file, KeyChanges *changes) {
	const PKLIBSZHASH set = changes->set.get();
	if (Status st = kora::file::check_settable_keys(set, kLineFormat); !st.ok())
		return st;
	int changed = 0;
	return guarded([&] { return kora::file::set_keys(file.c_str(), set, changes->remove.get(), kLineFormat, changed); });
}

bool put_all(KeyChanges *changes, std::initializer_list<std::pair<const char *, const char *>> set,
             std::initializer_list<const char *> remove) {
	for (const auto &[key, value] : set)
		if (!changes->put(key, value))
			return false;
	for (const char *key : remove)
		if (!changes->drop(key))
			return false;
	return true;
}

}  // namespace

std::string interface_file(const char *name) { return std::string(kScriptsDir) + name; }

int run_shell(const std::string &command) noexcept {
	int status = system(command.c_str());
	if (status == -1 || !WIFEXITED(status))
		return -1;
	return WEXITSTATUS(status);
}

namespace {

bool is_missing(const std::string &path) {
	struct stat st;
	return lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

// The entry (its undo command included) is made and its room taken before the copy
// runs: once the copy exists, recording it cannot fail, and putting it back needs
// no memory.
Status SavedCopies::save(const std::string &file) {
	if (saved(file))
		return Status::Ok();
	const std::string copy = file + ".saved";
	Entry entry{file, !is_missing(file), "/bin/mv -f " + shell_word(copy) + " " + shell_word(file)};
	const std::string copy_command = "/bin/cp -fp " + shell_word(file) + " " + shell_word(copy);
	entries_.reserve(entries_.size() + 1);
	if (entry.existed) {
		bool copy_was_missing = is_missing(copy);
		if (run_shell(copy_command) != 0) {
			if (copy_was_missing)
				(void)unlink(copy.c_str());  // what the failed copy left is no copy
			return Status::Fail(KLIB_ERR_COMMAND);
		}
	}
	entries_.push_back(std::move(entry));  // room taken above: no allocation
	return Status::Ok();
}

void SavedCopies::discard(const std::string &file) {
	auto made = std::find_if(entries_.begin(), entries_.end(),
	                         [&file](const Entry &e) { return e.file == file && e.existed; });
	if (made != entries_.end())
		(void)unlink((file + ".saved").c_str());
}

bool SavedCopies::saved(const std::string &file) const {
	return std::any_of(entries_.begin(), entries_.end(),
	                   [&file](const Entry &e) { return e.file == file; });
}

void SavedCopies::restore_all() noexcept {
	for (const Entry &e : entries_) {
		if (e.existed)
			(void)run_shell(e.undo);
		else
			(void)unlink(e.file.c_str());
	}
	entries_.clear();
}

Status configure_slave(const char *slave, bool enslave, const char *bond, SavedCopies *saved) {
	if (slave == nullptr || (enslave && bond == nullptr))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	KeyChanges changes;
	std::string file = interface_file(slave);
	bool filled =
		changes.ready() && changes.put("DEVICE", slave) &&
		(enslave ? put_all(&changes, {{"BOOTPROTO", "none"}, {"USERCTL", "no"}, {"MASTER", bond}, {"SLAVE", "yes"}},
		                   {"IPADDR", "NETMASK", "NETWORK", "BROADCAST"})
		         : check_boot_proto(file, &changes) &&
		               put_all(&changes, {}, {"USERCTL", "BONDING_OPTS", "MASTER", "SLAVE"}));
	if (!filled)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	if (Status st = saved->save(file); !st.ok())
		return st;  // a file that cannot be put back is not changed
	return rewrite_file(file, &changes);
}

Status configure_bond(const char *bond, int mode) {
	const char *options = bonding_options(mode);
	if (options == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	KeyChanges changes;
	std::string file = interface_file(bond);
	if (!changes.ready() || !check_boot_proto(file, &changes) ||
	    !put_all(&changes, {{"DEVICE", bond}, {"ONBOOT", "yes"}, {"USERCTL", "no"}, {"BONDING_OPTS", options}},
	             {"MASTER", "SLAVE"}))
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	return rewrite_file(file, &changes);
}

}  // namespace kora::net
