// userset_fixture.cpp - the user setter tests' lines, readings and recorder.
#include "userset/userset_fixture.hpp"


#include "account/account_fixture.hpp"
#include "kora/proc.h"
#include "support/appliance.hpp"
#include "support/checkers.hpp"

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

std::vector<std::string> UserCheckerFindings() {
	return CheckerFindings("/usr/sbin/pwck", {"-r", "/etc/passwd", "/etc/shadow"}, "UID__INDEX@_$");
}

std::unique_ptr<SignalRecorder> StartVexd(const std::string &log) {
	return std::make_unique<SignalRecorder>(KORA_VEXD_PID_FILE, log);
}

}  // namespace kora::test
