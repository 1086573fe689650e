// userset_fixture.cpp - the user setter tests' lines, readings and recorder.
#include "userset/userset_fixture.hpp"


#include <sys/stat.h>

#include "account/account_fixture.hpp"
#include "kora/netbkp.h"
#include "kora/proc.h"
#include "share/share_fixture.hpp"
#include "support/appliance.hpp"
#include "support/checkers.hpp"
#include "support/recorder.hpp"

namespace kora::test {

std::string AccountLine(const std::string &path, const std::string &name) {
	for (const std::string &line : Lines(path))
		if (line.starts_with(name + ":"))
			return line;
	return "";
}

std::string PasswdLine(const std::string &name) { return AccountLine("/etc/passwd", name); }
std::string ShadowLine(const std::string &name) { return AccountLine("/etc/shadow", name); }
std::string SmbLine(const std::string &name) { return AccountLine("/usr/kora/etc/private/smbpasswd", name); }

std::string Home(const std::string &name) { return "/var/services/homes/" + name; }

bool IsDir(const std::string &path) {
	struct stat st {};
	return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void WriteSetterFixture() {
	WriteShareFixture(std::string(kGlobalSection) +
	                  "[music]\n\tpath = /volume1/music\n\twrite list = alice,bob\n\tguest ok = no\n\twriteable = no\n");
	WriteFile("/etc/korainfo.conf", ReadFile("/etc/korainfo.conf") + "userHomeEnable=\"yes\"\n");
	WriteFile("/etc.defaults/korainfo.conf", "support_download=\"yes\"\n");
	for (const char *name : {"alice", "bob"})
		WriteFile(Home(name) + "/notes.txt", std::string(name) + "\n");
	WriteFile(kChroot, "alice\ncarol\n");
	WriteFile(kAfpd, kAfpdWithList);
	WriteFile("/etc/rsyncd.conf", "uid = root\nauth users = root\nsecrets file = /etc/rsyncd.secrets\n"
	                              "[backup]\npath = /volume1\n");
	WriteFile(kSecrets, "root:OLD\n", 0640);
	InstallRecorder(SZ_RSYNCD_SCRIPT);
	WriteFile("/bin/csh", "#!/bin/sh\n", 0755);  // the new accounts' shell, as on the appliance
}

Call::Call(const std::vector<Entry> &entries) {
	// The records point into these strings: they never move.
	names_.reserve(entries.size());
	passwords_.reserve(entries.size());
	hashes_.reserve(entries.size());
	for (const Entry &entry : entries) {
		KORAUSER *user = nullptr;
		if (entry.old_name != nullptr && KORAUserGet(entry.old_name, &user) == 0) {
			hashes_.emplace_back(user->szPasswd);
		} else {
			KORAUserFree(user);
			user = nullptr;
			EXPECT_EQ(KORAUserAlloc(&user, entry.name, "", entry.uid, -1, nullptr, nullptr, nullptr, -1, 0, "", 0), 0);
			hashes_.emplace_back("");
		}
		records_.emplace_back(user);
		names_.emplace_back(entry.name);
		user->szName = names_.back().data();
		user->uid = entry.uid;
		passwords_.emplace_back(entry.password != nullptr ? entry.password : hashes_.back());
		user->szPasswd = passwords_.back().data();
		old_.push_back(entry.old_name);
		users_.push_back(user);
	}
}

int Call::Set() { return KORAUserSetArray(old_.data(), users_.data(), static_cast<int>(users_.size())); }

std::vector<std::string> UserCheckerFindings() {
	return CheckerFindings("/usr/sbin/pwck", {"-r", "/etc/passwd", "/etc/shadow"}, "UID__INDEX@_$");
}

std::unique_ptr<SignalRecorder> StartVexd(const std::string &log) {
	return std::make_unique<SignalRecorder>(KORA_VEXD_PID_FILE, log);
}

}  // namespace kora::test
