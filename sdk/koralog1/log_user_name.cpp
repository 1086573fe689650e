// log_user_name.cpp - the acting user's name that every record carries.
//
// USERNAME, when set, names the user. Otherwise the account of the effective uid
// does, found once per process and uid: a record never asks the account area again
// for a uid it asked about (where the user cache cannot be built, asking would try
// to build it on every record). A process that outlives a rename of its own account
// keeps the name it found.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "account/account_internal.hpp"
#include "koralog1/koralog1_internal.hpp"

namespace kora::eventlog {

namespace {

// One process-wide buffer, overwritten by the next record.
char g_user_name[256];

// The account name of `uid`, or "" when there is none or it cannot be read. The
// one place the event log asks the account area.
std::string account_name(uid_t uid) {
	KORAUSER *user = nullptr;
	const Status st = account::get_user_by_uid(static_cast<int>(uid), &user);
	std::string name = st.ok() && user != nullptr ? user->szName : "";
	account::free_user(user);
	return name;
}

// The account name of `uid`, asked once per process.
const std::string &name_of_uid(uid_t uid) {
	// Never destroyed: a record written while the process exits still finds it.
	static std::map<uid_t, std::string> &found = *new std::map<uid_t, std::string>;
	auto it = found.find(uid);
	if (it == found.end())
		it = found.emplace(uid, account_name(uid)).first;
	return it->second;
}

}  // namespace

const char *acting_user_name() noexcept {
	const char *name = std::getenv("USERNAME");
	if (name == nullptr) {
		try {
			name = name_of_uid(::geteuid()).c_str();
		} catch (...) {
			name = "";
		}
	}
	if (std::strcmp(name, "root") == 0)
		name = "admin";
	const size_t length = ::strnlen(name, sizeof g_user_name - 1);
	std::memcpy(g_user_name, name, length);
	g_user_name[length] = '\0';
	return g_user_name;
}

}  // namespace kora::eventlog
