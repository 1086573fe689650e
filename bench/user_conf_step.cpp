// user_conf_step.cpp - the update's /etc/korauser.conf step (UPDTWriteUserConf)
// for 500, 1,000 and 2,000 users with an /etc/mail of as many keys, against the
// same file made the way the step was first written: one key read of /etc/mail per
// user (KLIBFileGetKeyValue), which reads the whole file each time. Both outputs
// must be byte for byte the same. Runs inside the appliance sandbox
// (bench/user_conf_bench.sh starts it there): it writes the appliance's account
// files.
//
// The step's time covers everything it does: the settings key, the user list (the
// user cache warm, as the migration finds it after the earlier steps), the reads of
// /etc/mail and the new file put in place. The figures are per user, so a linear
// step shows the same figure at every size.
#include <cstdio>
#include <string>
#include <vector>

#include "kora/file.h"
#include "kora/user.h"
#include "migrate/config/config_steps.h"
#include "rounds.hpp"
#include "support/appliance.hpp"

namespace {

using kora::bench::Check;
using kora::bench::Clock;
using kora::bench::Figure;
using kora::bench::Seconds;

constexpr int kRounds = 9;

std::string UserName(int i) {
	unsigned scrambled = static_cast<unsigned>(i) * 2654435761u % 1000003u;  // no sorted order
	return "u" + std::to_string(scrambled) + "n" + std::to_string(i);
}

// `users` local users (uids 1026 on) and an /etc/mail holding a key for each, in
// another order, with other keys between.
void WriteAccounts(int users) {
	std::string passwd = "root:x:0:0:root:/root:/bin/sh\nadmin:x:1024:100::/var/services/homes/admin:/bin/sh\n";
	std::string shadow = "root:*:10933:0:99999:7:::\nadmin:*:10933:0:99999:7:::\n";
	std::string mail = "# mail addresses\n";
	for (int i = 0; i < users; ++i) {
		const std::string name = UserName(i);
		passwd += name + ":x:" + std::to_string(1026 + i) + ":100::/var/services/homes/" + name + ":/bin/sh\n";
		shadow += name + ":*:10933:0:99999:7:::\n";
	}
	for (int i = users - 1; i >= 0; --i)
		mail += UserName(i) + " = " + UserName(i) + "@example.com\n";
	kora::test::WriteFile("/etc/passwd", passwd);
	kora::test::WriteFile("/etc/shadow", shadow, 0600);
	kora::test::WriteFile("/usr/kora/etc/private/smbpasswd", "", 0600);
	kora::test::WriteFile("/etc/group", "root:x:0:\nusers:x:100:\n");
	kora::test::WriteFile("/etc/korauser.conf", "admin:31:\n");
	kora::test::WriteFile("/usr/kora/etc/smb.conf", "[global]\nworkgroup = CORP\nsecurity = user\n");
	kora::test::WriteFile("/etc/korainfo.conf", "runsamba=\"no\"\ncodepage=\"enu\"\ndownload_enabled=\"yes\"\n");
	kora::test::WriteFile("/etc/mail", mail);
}

// The file as the step first made it: a key read of /etc/mail for every user.
std::string PerUserReads() {
	KORALOCALUSERINFO *users = nullptr;
	Check(KORALocalUserInfoEnum(&users) >= 0, "KORALocalUserInfoEnum");
	std::string out;
	char mail[1024];
	char line[1524];
	for (const KORALOCALUSERINFO *user = users; user != nullptr; user = user->pNext) {
		if (user->uid <= 1025)
			continue;
		if (KLIBFileGetKeyValue("/etc/mail", user->szName, mail, sizeof(mail), 0) <= 0)
			mail[0] = '\0';
		snprintf(line, sizeof(line), "%s:%d:%s", user->szName, 11, mail);
		out += std::string(line) + "\n";
	}
	KORALocalUserInfoFree(&users);
	return out;
}

struct Row {
	int users;
	Figure step;       // seconds per user
	Figure reference;  // seconds per user
};

Row Measure(int users) {
	WriteAccounts(users);
	const std::string expected = PerUserReads();  // also warms the user cache
	Row row{users, {}, {}};
	row.step = kora::bench::Measure(kRounds, [&] {
		auto start = Clock::now();
		Check(UPDTWriteUserConf() == 0, "UPDTWriteUserConf");
		return Seconds(start) / users;
	});
	Check(kora::test::ReadFile("/etc/korauser.conf") == expected, "the same bytes as the per-user reads");
	row.reference = kora::bench::Measure(kRounds, [&] {
		auto start = Clock::now();
		Check(!PerUserReads().empty(), "per-user reads");
		return Seconds(start) / users;
	});
	return row;
}

}  // namespace

int main() {
	std::vector<Row> rows;
	for (int users : {500, 1000, 2000})
		rows.push_back(Measure(users));
	std::printf("/etc/korauser.conf for N users, /etc/mail of N keys; per user, best / median of %d rounds\n",
	            kRounds);
	std::printf("%6s  %22s  %22s  %8s\n", "users", "step (read once)", "a read per user", "faster");
	for (const Row &row : rows)
		std::printf("%6d  %9.2f / %7.2f us  %9.2f / %7.2f us  %7.1fx\n", row.users, row.step.best * 1e6,
		            row.step.median * 1e6, row.reference.best * 1e6, row.reference.median * 1e6,
		            row.reference.median / row.step.median);
	std::printf("growth of the per-user time from 500 to 2,000 users: step %.2fx, a read per user %.2fx\n",
	            rows.back().step.median / rows.front().step.median,
	            rows.back().reference.median / rows.front().reference.median);
	return 0;
}
