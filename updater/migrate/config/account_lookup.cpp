// account_lookup.cpp - name lookups in the password and group databases for the
// account steps (see account_lookup.h). Each walks its database from the start; the
// entry buffer grows while the database answers ERANGE, so a group with thousands of
// members is read like any other.
#include "migrate/config/account_lookup.h"

#include <grp.h>
#include <pwd.h>
#include <strings.h>

#include <cerrno>
#include <vector>

#include "kora/error.h"
#include "kora/eventlog.h"
#include "kora/unicode.h"
#include "report/log.h"

namespace kora::updater {

namespace {

// A name as the account caches key it: upper-cased; a name that is no UTF-8 text
// as it is (compared then without regard to ASCII case).
struct Key {
	std::string upper;
	bool text = false;
};

Key key_of(const char *name) {
	Key key;
	const int length = KLIBUnicodeUTF8StrUpper(name, nullptr, 0);
	if (length >= 0) {
		key.upper.resize(static_cast<size_t>(length) + 1);
		if (KLIBUnicodeUTF8StrUpper(name, key.upper.data(), length + 1) == length) {
			key.upper.resize(static_cast<size_t>(length));
			key.text = true;
			return key;
		}
	}
	key.upper = name;
	return key;
}

bool same_name(const Key &wanted, const char *name) {
	Key key = key_of(name);
	if (wanted.text && key.text)
		return key.upper == wanted.upper;
	return strcasecmp(key.upper.c_str(), wanted.upper.c_str()) == 0;
}

// Whether the end of a walk is the database's end: the files module answers ENOENT
// also when reading the file failed, and then leaves the read's errno (EIO ...); at
// the real end errno is untouched (0) or ENOENT.
bool is_walk_end(int err) { return err == 0 || err == ENOENT; }

// Walks a database with `next(entry, buffer, size, &found)` (a getXXent_r call),
// between `open` and `close`, for the first entry whose name (`name_of`) is `name`
// in any case; `id_of` reads its id.
template <typename Entry, typename Open, typename Next, typename Close, typename NameOf, typename IdOf>
AccountLookup walk_for(const char *name, Open open, Next next, Close close, NameOf name_of, IdOf id_of) {
	const Key wanted = key_of(name);
	std::vector<char> buffer(4096);
	Entry entry{};
	AccountLookup result{Lookup::kAbsent, -1, "", 0};
	open();
	for (;;) {
		Entry *found = nullptr;
		errno = 0;
		int rc = next(&entry, buffer.data(), buffer.size(), &found);
		if (rc == ERANGE && buffer.size() < kMaxAccountEntry) {
			buffer.resize(buffer.size() * 2);  // the same entry comes again
			continue;
		}
		if (rc == ENOENT && is_walk_end(errno))
			break;
		if (rc != 0 || found == nullptr) {
			int err = rc == ENOENT ? errno : rc;
			result = {Lookup::kFailed, -1, "", err != 0 ? err : EIO};
			break;
		}
		if (same_name(wanted, name_of(*found))) {
			result = {Lookup::kFound, id_of(*found), name_of(*found), 0};
			break;
		}
	}
	close();
	return result;
}

}  // namespace

AccountLookup find_user(const char *name) {
	return walk_for<struct passwd>(
	    name, [] { setpwent(); }, getpwent_r, [] { endpwent(); },
	    [](const struct passwd &pw) { return pw.pw_name; },
	    [](const struct passwd &pw) { return static_cast<long>(pw.pw_uid); });
}

AccountLookup find_group(const char *name) {
	return walk_for<struct group>(
	    name, [] { setgrent(); }, getgrent_r, [] { endgrent(); },
	    [](const struct group &gr) { return gr.gr_name; },
	    [](const struct group &gr) { return static_cast<long>(gr.gr_gid); });
}

void log_account_copied(int event, const char *kind, const char *old_name, const char *new_name) {
	constexpr int kAccountClass = 2;
	constexpr unsigned short kAccountLevel = 1;
	if (KORALogSet1(kAccountClass, kAccountLevel, event, old_name, new_name, "", "") < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_SPACED_LINE(kDriverSource),
		              "Failed to log the event of %s [%s], koraerr=[0x%04X]", kind, new_name,
		              KLIBErrorGet());
}

}  // namespace kora::updater
