// bond_files.hpp - the interface files of a bond and its slaves under
// /etc/sysconfig/network-scripts/, the shell commands that copy them and restart
// the network, and the ".saved" copies that undo a failed change.
//
// Every name that reaches a command line is an interface name (checked by the
// caller) and is quoted as one shell word all the same.
#pragma once

#include <string>
#include <vector>

#include "core/status.hpp"

namespace kora::net {

// The folder of the interface files; its lock ("<folder>.lock",
// core/settings_file.hpp) serialises the changes of bonds.
inline constexpr const char *kInterfaceFilesDir = "/etc/sysconfig/network-scripts";

// "/etc/sysconfig/network-scripts/ifcfg-" followed by the interface name.
std::string interface_file(const char *name);

// Runs a shell command line; its exit status, or -1 when no shell ran or a signal
// ended it.
int run_shell(const std::string &command) noexcept;

// The ".saved" copies made by one change of a bond (the dissolve of the running
// bond and the create of the request together): only these are put back when it
// fails, never a copy that an earlier call left behind; a file that did not exist
// before the change is removed again.
class SavedCopies {
 public:
	// Copies `file` to "<file>.saved" ("/bin/cp -f FILE FILE.saved"), once per file
	// for this change; a missing file is noted as such (nothing to copy). Ok, or
	// KLIB_ERR_COMMAND when the copy failed (a directory, a full disk ...): the file
	// then cannot be put back and must not be changed. A ".saved" file the failed
	// copy created is removed again.
	Status save(const std::string &file);
	// Whether this change saved `file` (or noted it missing).
	bool saved(const std::string &file) const;
	// Moves every copy of this change back over its file ("/bin/mv -f FILE.saved
	// FILE") and removes the files noted missing, in the order they were met. Needs
	// no memory: it undoes a change that ran out of it too.
	void restore_all() noexcept;
	// Removes the ".saved" copy this change made of `file`, if it made one.
	void discard(const std::string &file);

 private:
	struct Entry {
		std::string file;
		bool existed;      // false: the change made it; undoing removes it
		std::string undo;  // the command that moves the copy back (when it existed)
	};
	std::vector<Entry> entries_;
};

// KORANetLinkAggrISlaveConf: rewrites slave `slave`'s file to join bond `bond`
// (enslave) or to stand alone again (release), after saving it in `saved` (unless
// this change saved it before). KLIB_ERR_BAD_PARAMETER, KLIB_ERR_OUT_OF_MEMORY, the
// failed save's code (the file is then not touched) or the settings writer's code.
Status configure_slave(const char *slave, bool enslave, const char *bond, SavedCopies *saved);

// Rewrites the bond's file for `mode` (a KORA_BOND_MODE_* other than 0): DEVICE,
// ONBOOT, USERCTL, BONDING_OPTS set, MASTER and SLAVE removed, BOOTPROTO made
// "dhcp" unless it is "static" or "dhcp".
Status configure_bond(const char *bond, int mode);

}  // namespace kora::net
