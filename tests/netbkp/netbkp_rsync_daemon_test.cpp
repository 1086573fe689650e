// The files the credentials module writes, read by a real rsync daemon (Debian's,
// on loopback in the sandbox's network namespace): a start script of the test's
// own stands at the start script's path, so the module stops and starts the real
// daemon around each change. An added user logs in with the stored secret text as
// the password; after the remove the same login is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kora/error.h"
#include "kora/netbkp.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

constexpr char kScript[] = "/usr/kora/etc/rc.d/S84rsyncd.sh";

// Started with an empty environment, as the library runs it.
constexpr char kStartScript[] = R"(#!/bin/sh
pidfile=/var/run/rsyncd.pid
case "$1" in
start)
	exec /usr/bin/rsync --daemon --config=/etc/rsyncd.conf --address=127.0.0.1
	;;
stop)
	[ -f $pidfile ] || exit 0
	pid=$(/bin/cat $pidfile)
	/bin/kill "$pid" 2>/dev/null
	i=0
	while /bin/kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do
		/bin/sleep 0.05
		i=$((i + 1))
	done
	/bin/rm -f $pidfile
	;;
esac
)";

constexpr char kConf[] =
    "pid file = /var/run/rsyncd.pid\n"
    "use chroot = no\n"
    "uid = root\n"
    "gid = root\n"
    "auth users = root\n"
    "secrets file = /etc/rsyncd.secrets\n"
    "[backup]\n"
    "path = /tmp/backup-share\n"
    "read only = yes\n";

// Lists the module as `user` with `password`; retries while the daemon is not
// listening yet. Returns rsync's exit status and what it printed.
RunResult ListAs(const std::string &user, const std::string &password) {
	WriteFile("/tmp/rsync.password", password + "\n", 0600);
	const std::vector<std::string> args = {"--list-only", "--password-file=/tmp/rsync.password",
	                                       "rsync://" + user + "@127.0.0.1/backup/"};
	RunResult result;
	for (int attempt = 0; attempt < 100; ++attempt) {
		result = Run("/usr/bin/rsync", args);
		if (result.err.find("Connection refused") == std::string::npos)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	return result;
}

TEST(RsyncDaemon, AdmitsTheAddedUserAndRefusesItAfterTheRemove) {
	WriteFile(kScript, kStartScript, 0755);
	WriteFile("/etc/rsyncd.conf", kConf);
	WriteFile("/etc/rsyncd.secrets", "root:rootpw\n", 0600);
	WriteFile("/tmp/backup-share/backed-up.txt", "data\n");

	char one_way[16] = {};
	ASSERT_EQ(KORANetBkpCryptPass("secret", one_way, sizeof one_way), 0);
	const std::string secret = std::string(one_way) + "|c2VjcmV0";
	ASSERT_EQ(KORANetBackupSetServerPasswd(nullptr, "bob", secret.c_str(), NETBKP_OP_ADD), 0);

	RunResult admitted = ListAs("bob", secret);
	EXPECT_EQ(admitted.status, 0) << admitted.err;
	EXPECT_NE(admitted.out.find("backed-up.txt"), std::string::npos) << admitted.out;
	RunResult wrong = ListAs("bob", "secret");
	EXPECT_NE(wrong.status, 0);
	EXPECT_NE(wrong.err.find("auth failed"), std::string::npos) << wrong.err;

	ASSERT_EQ(KORANetBackupSetServerPasswd("bob", nullptr, nullptr, NETBKP_OP_DELETE), 0);
	RunResult refused = ListAs("bob", secret);
	EXPECT_NE(refused.status, 0);
	EXPECT_NE(refused.err.find("auth failed"), std::string::npos) << refused.err;
	RunResult root = ListAs("root", "rootpw");  // the daemon runs again after the remove
	EXPECT_EQ(root.status, 0) << root.err;

	EXPECT_EQ(kora::test::Run(kScript, {"stop"}).status, 0);
}

// Names the daemon would read as other users, several users, a pattern or another
// password are refused before anything is written; a normal one next to them is
// admitted with its secret, and only it.
TEST(RsyncDaemon, OddNamesRefusedANormalOneAdmitted) {
	WriteFile(kScript, kStartScript, 0755);
	WriteFile("/etc/rsyncd.conf", kConf);
	WriteFile("/etc/rsyncd.secrets", "root:rootpw\n", 0600);
	WriteFile("/tmp/backup-share/backed-up.txt", "data\n");
	for (const char *odd : {"mary ann", "eve,bob", "carl:x", "dav*", "d?v", "[dv]", "@root", "#x", "a\x01"}) {
		SCOPED_TRACE(odd);
		EXPECT_EQ(KORANetBackupSetServerPasswd(nullptr, odd, "S3cret", NETBKP_OP_ADD), -1);
		EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	}
	EXPECT_EQ(ReadFile("/etc/rsyncd.conf"), kConf);
	EXPECT_EQ(ReadFile("/etc/rsyncd.secrets"), "root:rootpw\n");
	ASSERT_EQ(KORANetBackupSetServerPasswd(nullptr, "mary.ann-2", "S3cret", NETBKP_OP_ADD), 0);
	RunResult admitted = ListAs("mary.ann-2", "S3cret");
	EXPECT_EQ(admitted.status, 0) << admitted.err;
	for (const char *other : {"mary", "ann", "dave"}) {
		RunResult refused = ListAs(other, "S3cret");
		EXPECT_NE(refused.status, 0) << other;
	}
	EXPECT_EQ(kora::test::Run(kScript, {"stop"}).status, 0);
}

}  // namespace
