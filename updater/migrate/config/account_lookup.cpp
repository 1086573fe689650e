// account_lookup.cpp - name lookups in the password and group databases for the
// account steps (see account_lookup.h). The entry buffer grows while the database
// answers ERANGE, so a group with thousands of members is found like any other.
#include "migrate/config/account_lookup.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <vector>

#include "kora/error.h"
#include "kora/eventlog.h"
#include "report/log.h"

namespace kora::updater {

namespace {

// Runs `lookup(buffer, size, &found)` (a getXXnam_r call) with a buffer grown on
// ERANGE; `id_of` reads the id of what it found.
template <typename Entry, typename LookupFn, typename IdFn>
AccountLookup look_up(LookupFn lookup, IdFn id_of) {
	std::vector<char> buffer(4096);
	Entry entry{};
	for (;;) {
		Entry *found = nullptr;
		int rc = lookup(&entry, buffer.data(), buffer.size(), &found);
		if (rc == ERANGE && buffer.size() < kMaxAccountEntry) {
			buffer.resize(buffer.size() * 2);
			continue;
		}
		// No entry with no error, or ENOENT (some modules say so): the name is absent.
		if (found == nullptr && (rc == 0 || rc == ENOENT))
			return {Lookup::kAbsent, -1, 0};
		if (rc != 0)
			return {Lookup::kFailed, -1, rc};
		return {Lookup::kFound, id_of(*found), 0};
	}
}

}  // namespace

AccountLookup find_user(const char *name) {
	return look_up<struct passwd>(
	    [name](struct passwd *pw, char *buf, size_t size, struct passwd **found) {
		    return getpwnam_r(name, pw, buf, size, found);
	    },
	    [](const struct passwd &pw) { return static_cast<long>(pw.pw_uid); });
}

AccountLookup find_group(const char *name) {
	return look_up<struct group>(
	    [name](struct group *gr, char *buf, size_t size, struct group **found) {
		    return getgrnam_r(name, gr, buf, size, found);
	    },
	    [](const struct group &gr) { return static_cast<long>(gr.gr_gid); });
}

void log_account_copied(int event, const char *kind, const char *old_name, const char *new_name) {
	constexpr int kAccountClass = 2;
	constexpr unsigned short kAccountLevel = 1;
	if (KORALogSet1(kAccountClass, kAccountLevel, event, old_name, new_name, "", "") < 0)
		UPDT_LOG_DRIVER_PAREN("Failed to log the event of %s [%s], koraerr=[0x%04X]", kind, new_name,
		                      KLIBErrorGet());
}

}  // namespace kora::updater
