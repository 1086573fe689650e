// userset_fixture.hpp - what the user setter tests share: the lines of one account in
// the account files, the readings of shadow's pwck, and the recorder of the signals
// the system daemon receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/signal_log.hpp"

namespace kora::test {

// The line of `name` (exact case) in a colon-separated account file, "" when absent.
std::string AccountLine(const std::string &path, const std::string &name);
std::string PasswdLine(const std::string &name);
std::string ShadowLine(const std::string &name);
std::string SmbLine(const std::string &name);

// What pwck -r reports of /etc/passwd and /etc/shadow, a finding a line; the counter
// line, which pwck takes for an invalid entry, is shown without its number.
std::vector<std::string> UserCheckerFindings();

// The signal recorder behind /var/run/vexd.pid.
std::unique_ptr<SignalRecorder> StartVexd(const std::string &log = "/tmp/vexd.signals");

// The fixture's LM and NT texts of a new password.
inline constexpr char kNewLm[] = "0123456789ABCDEF0123456789ABCDEF";
inline constexpr char kNewNt[] = "FEDCBA9876543210FEDCBA9876543210";
inline constexpr char kNewHash[] = "$1$abcdefgh$0123456789abcdefghijkl";

}  // namespace kora::test
