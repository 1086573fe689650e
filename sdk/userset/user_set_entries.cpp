// user_set_entries.cpp - the setter's first pass: every entry of a call created or
// changed in the user cache on its own; a failed entry is logged and leaves the
// others untouched. Then the rename map keeps only the renames.
//
// While the entries are stored, the map holds the pair of each stored change, so
// that the same account named twice is refused. Then it becomes what the share and
// group lists follow: each renamed account from its name when the call began to its
// name at the end, so that chains and swaps carry every list to each user's final
// name. Whether a change renames is told by the name the cache held, not by the
// caller's spelling of the old name. A new account whose uid counter cannot be
// stored is taken out of the cache again, so the cache holds exactly the stored
// entries.
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "account/account_internal.hpp"
#include "core/boundary.hpp"
#include "hash/hash_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

using dbcache::with_nul;

constexpr size_t kKeyBuffer = 492;  // the upper-cased name with its NUL
constexpr int kDefaultGid = 100;

unsigned code_of(const Status &st) noexcept { return static_cast<unsigned>(st.code()); }

// The upper-cased form of a name as the setter's buffer holds it: an empty one, or
// one that does not fit, fails.
Status name_key(const char *name, std::string *key) {
	if (name == nullptr)
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	if (Status st = account::upper_key(name, key); !st.ok())
		return st;
	if (key->empty() || key->size() >= kKeyBuffer)
		return Status::Fail(KORA_USER_ERR_BAD_NAME);
	return Status::Ok();
}

Status bad_name(const char *name, Status st) {
	KORA_LOG(LOG_NOTICE, "pUser->szName[%s] is BAD.", name != nullptr ? name : "(null)");
	return st;
}

// Ok when the name file holds `key` (*held true) or not (false); a read failure.
Status holds(const KORAUSERDB &db, const std::string &key, bool *held, std::string *stored = nullptr) {
	std::string name;
	Status st = account::stored_name(db.pPWDName, with_nul(key), &name);
	*held = st.ok();
	if (st.ok() && stored != nullptr)
		*stored = std::move(name);
	return st.ok() || st.code() == KLIB_ERR_NOT_FOUND ? Status::Ok() : st;
}

Status refuse_existing(const KORAUSERDB &db, const std::string &key, const char *name) {
	bool held = false;
	if (Status st = holds(db, key, &held); !st.ok())
		return st;
	if (!held)
		return Status::Ok();
	KORA_LOG_ERR("pUser->szName[%s] is EXIST.", name);
	return Status::Fail(KORA_USER_ERR_EXISTS);
}

// A name a line kept as written holds, in any case, is another account's.
Status refuse_kept(const KORAUSERDB &db, const char *name) {
	Status st = account::refuse_kept_name(db.pPWDName, name);
	if (st.code() == KORA_USER_ERR_EXISTS)
		KORA_LOG_ERR("pUser->szName[%s] is EXIST.", name);
	return st;
}

// The counter becomes the uid the setter chose.
Status store_counter(const KORAUSERDB &db, int uid) {
	constexpr int kKeyLength = sizeof SZK_USER_CURRENT_UID - 1;
	Status st = dbcache::delete_key(db.pPWDUID, std::string_view(SZK_USER_CURRENT_UID, kKeyLength));
	if (!st.ok() && st.code() != KLIB_ERR_NOT_FOUND)
		return Status::Fail(KORA_BDB_ERR_DELETE, st.sys_errno());
	st = dbcache::put_counter(db.pPWDUID, SZK_USER_CURRENT_UID, kKeyLength, uid);
	return st.ok() ? st : Status::Fail(KORA_BDB_ERR_WRITE, st.sys_errno());
}

// ---- A new account ----------------------------------------------------------------------

Status choose_uid(const KORAUSERDB &db, KORAUSER *user, bool *chosen) {
	*chosen = user->uid == -1;
	if (!*chosen)
		return Status::Ok();
	int uid = -1;
	if (Status st = account::free_uid(const_cast<KORAUSERDB *>(&db), &uid); !st.ok()) {
		KORA_LOG_ERR("KORAUserGetFreeUid failed. KoraErr=[0x%04X]", code_of(st));
		return st;
	}
	user->uid = uid;
	return Status::Ok();
}

// The account stored, then the counter; a counter that cannot be stored takes the
// account out again.
Status store_new(const KORAUSERDB &db, const std::string &key, KORAUSER *user, bool uid_chosen, SetCall *call) {
	if (Status st = account::store_user(db, nullptr, user); !st.ok())
		return st;
	if (!uid_chosen)
		return Status::Ok();
	Status st = store_counter(db, user->uid);
	if (st.ok())
		return st;
	if (!account::delete_user(db, key.c_str(), static_cast<int>(key.size())).ok())
		call->cache_unsure = true;
	return st;
}

Status create_entry(const KORAUSERDB &db, KORAUSER *user, SetCall *call) {
	std::string key;
	if (Status st = name_key(user->szName, &key); !st.ok())
		return bad_name(user->szName, st);
	if (Status st = refuse_existing(db, key, user->szName); !st.ok())
		return st;
	if (Status st = refuse_kept(db, user->szName); !st.ok())
		return st;
	if (user->gid == -1)
		user->gid = kDefaultGid;
	bool uid_chosen = false;
	Status st = choose_uid(db, user, &uid_chosen);
	if (st.ok())
		st = store_new(db, key, user, uid_chosen, call);
	if (!st.ok() && uid_chosen)
		user->uid = -1;  // the caller's record as it came
	return st;
}

// ---- A change of an existing account --------------------------------------------------

// The names of a change: both keys checked, the old account found.
Status check_change(const KORAUSERDB &db, const char *old_name, const KORAUSER &user, const SetCall &call,
                    std::string *old_key, std::string *stored_old) {
	std::string key;
	if (Status st = name_key(user.szName, &key); !st.ok())
		return bad_name(user.szName, st);
	if (Status st = name_key(old_name, old_key); !st.ok()) {
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper [%s] failed.", old_name);
		return st;
	}
	if (*old_key != key)
		if (Status st = refuse_existing(db, key, user.szName); !st.ok())
			return st;
	if (SzKLIBSzHashGetValue(call.map.get(), old_key->c_str()) != nullptr) {
		KORA_LOG(LOG_NOTICE, "Duplicated key:[%s]", old_key->c_str());
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	bool held = false;
	if (Status st = holds(db, *old_key, &held, stored_old); !st.ok())
		return st;
	if (!held) {
		KORA_LOG_ERR("szOldName=[%s] is NOT EXIST.", old_name);
		return Status::Fail(KORA_USER_ERR_NOT_FOUND);
	}
	return *stored_old != user.szName ? refuse_kept(db, user.szName) : Status::Ok();
}

// A uid of -1 is the stored account's.
Status keep_uid(const KORAUSERDB &db, const std::string &old_key, KORAUSER *user) {
	if (user->uid != -1)
		return Status::Ok();
	KORAUSER *stored = nullptr;
	Status st = account::read_user(db, with_nul(old_key), &stored);
	if (st.ok())
		user->uid = stored->uid;
	account::free_user(stored);
	if (!st.ok())
		KORA_LOG_ERR("KORAUserDBGet failed. KoraErr=[0x%04X]", code_of(st));
	return st;
}

// Stores the change with the home folder the account's name gives, whatever the
// record held; the record gets its own field back.
Status store_change(const KORAUSERDB &db, const std::string &old_key, KORAUSER *user) {
	const int caller_uid = user->uid;
	if (Status st = keep_uid(db, old_key, user); !st.ok())
		return st;
	std::string home = account::formatted("%s/%s", kHomesRoot, user->szName);
	char *const caller_dir = user->szDir;
	user->szDir = home.data();
	Status st = account::store_user(db, old_key.c_str(), user);
	user->szDir = caller_dir;
	if (!st.ok())
		user->uid = caller_uid;
	return st;
}

Status change_entry(const KORAUSERDB &db, const char *old_name, KORAUSER *user, SetCall *call, EntryState *entry) {
	std::string old_key;
	if (Status st = check_change(db, old_name, *user, *call, &old_key, &entry->stored_old); !st.ok())
		return st;
	KLIBSZHASH *map = call->map.release();
	Status st = hash::set_value(&map, old_key.c_str(), user->szName);
	call->map.reset(map);
	if (!st.ok()) {
		KORA_LOG_ERR("HashSetValue failed.");
		return st;
	}
	if (user->gid == -1)
		user->gid = kDefaultGid;
	st = store_change(db, old_key, user);
	if (!st.ok())
		(void)SzKLIBSzHashRemoveKey(call->map.get(), old_key.c_str());  // nothing was renamed
	return st;
}

// ---- The pass -------------------------------------------------------------------------------

void store_entry(const KORAUSERDB &db, int i, SetCall *call) {
	KORAUSER *user = call->users[i];
	const char *old_name = call->old_names[i];
	EntryState &entry = call->entries[static_cast<size_t>(i)];
	if (user == nullptr) {
		call->failed(Status::Fail(KLIB_ERR_BAD_PARAMETER));
		return;
	}
	entry.created = old_name == nullptr;
	Status st = guarded([&] {
		return entry.created ? create_entry(db, user, call) : change_entry(db, old_name, user, call, &entry);
	});
	if (st.ok()) {
		entry.stored = true;
		return;
	}
	KORA_LOG(LOG_NOTICE, "%s failed. koraerr=0x%04X", entry.created ? "UserSetNew()" : "UserSetUpdate()",
	         code_of(st));
	call->failed(st);
}

// The renames of the call, each account from the name it had when the call began
// to the one it has at its end, into *renames: a chain (alice to x1, x1 to x2) is
// alice to x2, a swap (alice to t, bob to alice, t to bob) is alice to bob and bob to
// alice. An account that ends under its own name byte for byte is left out; a
// change of case is a rename.
Status compose_renames(const SetCall &call, std::vector<Rename> *renames) {
	std::map<std::string, size_t> now;  // the key an account has now -> its rename
	for (int i = 0; i < call.n; ++i) {
		const EntryState &entry = call.entries[static_cast<size_t>(i)];
		if (!entry.stored || entry.created)
			continue;
		std::string old_key, new_key;
		if (Status st = account::upper_key(entry.stored_old, &old_key); !st.ok())
			return st;
		if (Status st = account::upper_key(call.users[i]->szName, &new_key); !st.ok())
			return st;
		auto found = now.find(old_key);
		size_t at = found != now.end() ? found->second : renames->size();
		if (found != now.end())
			now.erase(found);
		else
			renames->push_back(Rename{entry.stored_old, ""});
		(*renames)[at].final_name = call.users[i]->szName;
		now[new_key] = at;
	}
	std::erase_if(*renames, [](const Rename &rename) { return rename.original == rename.final_name; });
	return Status::Ok();
}

// The map the lists follow: the upper-cased original name to the final one.
Status map_renames(const std::vector<Rename> &renames, SetCall *call) {
	call->map.reset(KLIBSzHashAlloc(512));
	if (!call->map)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	for (const Rename &rename : renames) {
		std::string key;
		if (Status st = account::upper_key(rename.original, &key); !st.ok())
			return st;
		KLIBSZHASH *map = call->map.release();
		Status st = hash::set_value(&map, key.c_str(), rename.final_name.c_str());
		call->map.reset(map);
		if (!st.ok())
			return st;
	}
	return Status::Ok();
}

}  // namespace

void store_entries(const KORAUSERDB &db, SetCall *call) {
	for (int i = 0; i < call->n; ++i)
		store_entry(db, i, call);
	Status st = guarded([&] {
		std::vector<Rename> renames;
		Status composed = compose_renames(*call, &renames);
		if (composed.ok())
			composed = map_renames(renames, call);
		if (composed.ok())
			call->renames = std::move(renames);
		return composed;
	});
	if (!st.ok()) {
		KORA_LOG_ERR("HashSetValue failed.");
		call->failed(st);
		call->map.reset(KLIBSzHashAlloc(512));  // no list follows half the renames
		call->renames.clear();
	}
}

}  // namespace kora::userset
