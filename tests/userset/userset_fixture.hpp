// userset_fixture.hpp - what the user setter tests share: the lines of one account in
// the account files, the readings of shadow's pwck, and the recorder of the signals
// the system daemon receives.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "account/account_fixture.hpp"
#include "kora/user.h"
#include "support/signal_log.hpp"

namespace kora::test {

inline constexpr char kChroot[] = "/usr/kora/etc/ftpchroot.conf";
inline constexpr char kAfpd[] = "/usr/kora/etc/afpd.conf";
inline constexpr char kSecrets[] = "/etc/rsyncd.secrets";
inline constexpr char kSmbConf[] = "/usr/kora/etc/smb.conf";
inline constexpr char kAfpdWithList[] = "- -tcp -noddp -uamlist uams_guest.so,uams_clrtxt.so -nosavepassword\n";

std::string Home(const std::string &name);
bool IsDir(const std::string &path);

// The small account fixture with a share naming alice and bob, home folders on,
// the download service, the chroot list, the AFP settings and the rsync files.
void WriteSetterFixture();

// One entry of a call: an old name (NULL for a new account) and the record's fields.
struct Entry {
	const char *old_name;
	const char *name;
	const char *password = "secret";  // nullptr: the account's stored hash (unchanged)
	int uid = -1;
};

// The records of a call, kept alive for it: a change starts from the stored record.
class Call {
 public:
	explicit Call(const std::vector<Entry> &entries);
	int Set();
	KORAUSER &User(size_t i) { return *users_[i]; }

 private:
	std::vector<UserRecord> records_;
	std::vector<std::string> names_, passwords_, hashes_;
	std::vector<const char *> old_;
	std::vector<KORAUSER *> users_;
};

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
