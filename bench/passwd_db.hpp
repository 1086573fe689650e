// passwd_db.hpp - the floor of the user lookup benchmarks: glibc's db backend over
// the sandbox's /etc/passwd (libnss-db's makedb), built once per run.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "rounds.hpp"

namespace kora::bench {

// /var/lib/misc/passwd.db of /etc/passwd: a ".name" and a "=uid" entry a user.
inline void MakePasswdDb() {
	std::ofstream in("/tmp/makedb.in");
	std::ifstream passwd("/etc/passwd");
	for (std::string line; std::getline(passwd, line);) {
		const std::string name = line.substr(0, line.find(':'));
		const size_t uid_start = line.find(':', line.find(':') + 1) + 1;
		const std::string uid = line.substr(uid_start, line.find(':', uid_start) - uid_start);
		in << '.' << name << ' ' << line << '\n' << '=' << uid << ' ' << line << '\n';
	}
	in.close();
	Check(std::system("mkdir -p /var/lib/misc && makedb -o /var/lib/misc/passwd.db /tmp/makedb.in") == 0,
	      "makedb (install libnss-db)");
}

// MakePasswdDb, and nsswitch.conf asking the db backend first for users.
inline void UsePasswdDb() {
	MakePasswdDb();
	std::ofstream("/etc/nsswitch.conf") << "passwd: db files\ngroup: files\n";
}

}  // namespace kora::bench
