// log_user_name.cpp - the acting user's name that every record carries.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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
	KORAUserFree(user);
	return name;
}

}  // namespace

const char *acting_user_name() noexcept {
	const char *name = std::getenv("USERNAME");
	std::string found;
	if (name == nullptr) {
		try {
			found = account_name(::geteuid());
		} catch (...) {
			found.clear();
		}
		name = found.c_str();
	}
	if (std::strcmp(name, "root") == 0)
		name = "admin";
	std::strncpy(g_user_name, name, sizeof g_user_name - 1);
	g_user_name[sizeof g_user_name - 1] = '\0';
	return g_user_name;
}

}  // namespace kora::eventlog
