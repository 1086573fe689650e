// account_internal.hpp - what the user and group functions share inside the library: the two
// caches as the cache frame sees them (dbcache_internal.hpp, cache_exports.hpp), names
// and keys, line splitting and formatting, the domain state a build asks for once, the
// valid-user filter and the builders.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/status.hpp"
#include "core/fd.hpp"
#include "dbcache/cache_exports.hpp"
#include "dbcache/dbcache_internal.hpp"
#include "file/file_internal.hpp"
#include "kora/group.h"
#include "kora/user.h"

namespace kora::account {

// ---- The two caches -------------------------------------------------------------------

// The files of each cache in the handle's field order.
enum UserSlot : size_t { kUserName, kUserUid, kUserSmb, kUserMisc, kUserShadow };
enum GroupSlot : size_t { kGroupName, kGroupGid, kGroupDesc };

extern const dbcache::CacheSpec kUserCache;
extern const dbcache::CacheSpec kGroupCache;
inline constexpr dbcache::HandleLayout<KORAUSERDB, 5> kUserLayout{
    {&KORAUSERDB::pPWDName, &KORAUSERDB::pPWDUID, &KORAUSERDB::pPWDSMB, &KORAUSERDB::pPWDKoraser,
     &KORAUSERDB::pPWDShadow}};
inline constexpr dbcache::HandleLayout<KORAGROUPDB, 3> kGroupLayout{
    {&KORAGROUPDB::pGRPName, &KORAGROUPDB::pGRPGID, &KORAGROUPDB::pGRPDesc}};
// Each cache whole, as its exported functions call the frame with it (user_cache.cpp,
// group_cache.cpp).
extern const dbcache::CacheKind<KORAUSERDB, 5> kUsers;
extern const dbcache::CacheKind<KORAGROUPDB, 3> kGroups;

// The builders the frame runs on a new set (user_db_build.cpp, group_db_build.cpp).
Status build_user_files(const dbcache::Files &files);
Status build_group_files(const dbcache::Files &files);
// The deletes the frame runs on a current handle (user_db_delete.cpp,
// group_db_delete.cpp): a local account's records, its own id index entry only.
Status delete_user(const KORAUSERDB &db, const char *name, int cb_name);
Status delete_group(const KORAGROUPDB &db, const char *name, int cb_name);

class KeptLines;

// The name a name file's value holds (up to its first ':') copied into szOut: 1; 0
// when it does not fit (Ok) or the value holds no ':' (KLIB_ERR_MALFORMED).
int copy_account_name(std::string_view value, char *szOut, int cbOut, Status *status) noexcept;
// Ok when a name file holds no entry under `key` (without its NUL); KORA_USER_ERR_EXISTS
// when it does (a writer storing there would replace that account); a read failure.
Status refuse_taken_name(KORABDB *names, const std::string &key);
// The name as a name file stores it under `key` (with its NUL): the text before the
// first ':' of the value. KLIB_ERR_NOT_FOUND, KLIB_ERR_MALFORMED (no ':').
Status stored_name(KORABDB *names, std::string_view key, std::string *name);

// ---- Names and keys ------------------------------------------------------------------------

// ACCOUNT_TYPE_DOMAIN when the name holds a backslash, else ACCOUNT_TYPE_LOCAL; 0
// for NULL.
int account_kind(const char *name) noexcept;
// The name rule of users (64), groups (15) and shares (32 code points).
bool name_rule_ok(const char *name, int max_code_points) noexcept;
// The cache key of a name: upper-cased (ASCII directly, the rest through ICU).
Status upper_key(std::string_view name, std::string *key);
// The id index key (without its NUL): the id printed with "%06d" while it has up to
// six digits, else ':' and the id in ten digits, so every id has a key of its own
// and the keys sort as the ids do.
inline constexpr int kWideIdStart = 1000000;
std::string id_key(int id);
// The id an id index key names.
long id_of_key(std::string_view key) noexcept;
// True when the text holds a newline or a carriage return (NULL holds none).
bool has_line_break(const char *text) noexcept;
// The entries of a user list as the file-sharing service reads it: separated by
// commas, semicolons and blanks; a double-quoted part ("@domain users") keeps its
// blanks and loses its quotes, and so does an unquoted domain name between commas
// ("@CORP\domain users", as this system's own dumps wrote it). Empty entries are
// left out.
std::vector<std::string> list_entries(std::string_view list);
// The same entries as views into the list, into *entries (emptied first).
void list_entry_views(std::string_view list, std::vector<std::string_view> *entries);

// The GECOS field of a passwd line and back: ':' is written ";,", and a ';' that
// would read as an escape (before ',' or ';') is written ";;"; any other ';' stands
// for itself, so a field written by hand ("Room 5; ext 12") reads whole and is
// written back byte for byte.
std::string encode_gecos(std::string_view text);
std::string decode_gecos(std::string_view field);

// ---- Lines -------------------------------------------------------------------------------

// Splits `line` at every `sep` (empty fields included) into fields[0..max-1]; the
// result is the number of fields of the line, which may exceed `max`.
size_t split_fields(std::string_view line, char sep, std::string_view *fields, size_t max) noexcept;
// The head of an account line ("name:x:id:rest"): its four fields (the last is the
// rest of the line), the key (the name upper-cased) and the id. *usable is false
// for a line without three ':', which the builders skip.
Status account_line(std::string_view line, std::string_view (&fields)[4], std::string *key, int *id,
                    bool *usable);
// atoi of a field, as the text files' numbers are read.
int field_int(std::string_view field) noexcept;
// The text printed with a printf format (std::bad_alloc when memory runs out).
std::string formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
// A numeric id field of a text file: atoi, and KLIB_ERR_MALFORMED for 0 from a field
// that does not start with '0' (no number at all).
Status id_of(std::string_view field, int *id);
// True when `text` lies inside a record's block, from its start to start + cbAlloc
// inclusive (a builder refilling the block would overwrite it while copying).
bool inside_block(const void *block, int cb_alloc, const char *text) noexcept;

// A text file read line by line (the settings files' line reader); the line keeps
// its LF.
class LineFile {
 public:
	LineFile() noexcept = default;
	LineFile(const LineFile &) = delete;
	LineFile &operator=(const LineFile &) = delete;
	// Opens `path` through the build's TextReads (its identity noted): KLIB_ERR_OPEN.
	Status open(dbcache::TextReads &reads, const char *path);
	// Opens `path` for reading without noting it.
	Status open(const char *path);
	// The next line: true; false at the end of the file or on an error (finish()).
	bool next() noexcept { return reader_.next(file_.get()); }
	// After next() gave false: Ok at the end of the file, KLIB_ERR_READ with the
	// read's errno when reading stopped on an error (logged with the path).
	Status finish() const noexcept { return reader_.status(file_.get(), KLIB_ERR_READ, path_); }
	std::string_view line() const noexcept { return std::string_view(reader_.data(), reader_.size()); }
	// The line without its line end (LF, or CR LF as a file written elsewhere has it).
	std::string_view text() const noexcept {
		std::string_view text(reader_.data(), reader_.text_size());
		return text.ends_with('\r') ? text.substr(0, text.size() - 1) : text;
	}
	char *data() noexcept { return reader_.data(); }

 private:
	UniqueFile file_;
	file::LineReader reader_;
	const char *path_ = "";
};

// The id counter of an id index: the number of the marker line of a text file when
// it lies in [low, high], else the highest id of the index; stored under `key`
// (KLIB_ERR_SYSTEM, KORA_BDB_ERR_READ: no id to take it from, KORA_BDB_ERR_WRITE).
struct IdCounter {
	const char *path;    // the text file holding the marker line
	const char *marker;  // "#$_@UID__INDEX@_$"
	long low, high;
	const char *key;     // "#CURRENT_UID" (12 bytes, no NUL)
};
Status build_id_counter(KORABDB *index, dbcache::TextReads &reads, const IdCounter &counter);

// Stores every line of a text file not starting with '#' under its first field
// (cut at a character of `separators`) upper-cased, in key order; a line without a
// separator is logged and skipped. `reads` notes the file's identity (may be NULL).
// With `kept` (a cache build), each line goes with its account (KeptLines).
enum class LineKind { kUser, kGroup };  // which messages the loader logs
Status load_lines(KORABDB *file, const char *path, const char *separators, dbcache::TextReads *reads,
                  LineKind kind, KeptLines *kept = nullptr);

// ---- Lines kept as written (account_kept.cpp) ------------------------------------------------

// The control keys of lines the caches cannot hold as an account (they sort before
// every account key, and no account name holds '#'):
//   "#KORA@KEEP@" + the line's number: in a name file, a line of the text file kept
//     as written, its value the line, a NUL, the id of the account it follows as
//     decimal text, a
//     NUL; in a keyed file, the line of that kept account;
//   "#KORA@LOOSE@" + the line's number: in a keyed file, a line of no account.
inline constexpr std::string_view kKeptLinePrefix = "#KORA@KEEP@";
inline constexpr std::string_view kLooseLinePrefix = "#KORA@LOOSE@";
std::string kept_line_value(std::string_view line, long anchor);

// What one build keeps: the names the name file holds (by key, as written) and the
// kept lines' names, so that the keyed files that follow file each line with its
// account, and keep a line of no account as written.
class KeptLines {
 public:
	// The number of the line being read (from 1), for the keys and the messages.
	void at_line(size_t number) noexcept { line_number_ = number; }
	// Starts a keyed file: no key of it used yet.
	void start_file() { used_.clear(); }
	// Keeps a name-file line as written (logged with `why`), its name noted when it
	// has one; `anchor` is the id of the line it follows in the file.
	Status keep(dbcache::SortedBatch &names, std::string_view line, std::string_view name, long anchor,
	            const char *path, const char *why);
	// Notes an account the name file holds under `key`, its name as written.
	void hold(std::string_view key, std::string_view name);
	bool is_held(std::string_view key) const;
	// One line of a keyed file: under its account's key when that account holds this
	// very name, under a kept account's key, or else kept as a loose line.
	Status add_keyed_line(dbcache::SortedBatch &batch, std::string_view text, const char *path,
	                      const char *separators);

 private:
	size_t line_number_ = 0;
	std::unordered_map<std::string, std::string> held_;  // key -> name as written
	std::unordered_map<std::string, std::string> kept_;  // name as written -> kept key
	std::unordered_set<std::string> used_;               // keys of the keyed file so far
};

// The kept lines of a name file, ordered by the id they follow (then by number).
struct KeptLine {
	long anchor;      // the id of the account the kept line follows (-1: the first lines)
	std::string key;  // with its NUL
	std::string line;
};
Status read_kept_lines(KORABDB *names, std::vector<KeptLine> *lines);
// Writes the loose lines of a keyed file, in their order.
Status write_loose_lines(KORABDB *file, FILE *out);

// What the kept lines of a name file hold: a name a kept line holds (in any case) is
// taken, and so is its id, although neither is an account's of the caches: the
// dump writes the kept line back, so a second account of that name or id would
// share it.
struct KeptAccounts {
	std::vector<std::string> names;  // as written
	std::unordered_set<long> ids;
	// Whether a kept line holds `name` in any case (upper-cased keys compared; a name
	// that is no text compared without regard to ASCII case).
	bool holds_name(std::string_view name) const;
};
Status read_kept_accounts(KORABDB *names, KeptAccounts *accounts);
// Ok when no kept line of the name file holds `name` in any case;
// KORA_USER_ERR_EXISTS when one does; a read failure.
Status refuse_kept_name(KORABDB *names, std::string_view name);

// Removes one account from a cache: its own entry of the id index (the record of
// `id` holding its key) and its entries of `files`; absent entries are no failure.
Status delete_account(KORABDB *index, int id, std::string_view key,
                      std::initializer_list<KORABDB *> files);

// Runs the event command of a domain list that could not be loaded.
void log_domain_event() noexcept;

// ---- Domain state -------------------------------------------------------------------------

// What the file-sharing domain settings say, asked once per build or filter call.
enum class DomainState {
	kUnknown,  // the settings cannot be read: domain names are kept as they are
	kNone,     // not a member, or the file-sharing service does not run
	kMember,   // a member, and the service runs
};
DomainState query_domain() noexcept;

// Loads a domain account list into a name file: each line's text before its last
// ':' is a name, stored under its key with the value of the name followed by
// `fields` ("%s:x:-1:-1:::" for users). Stamps the load time unless the domain
// state is unknown.
struct DomainList {
	const char *path;        // the list
	const char *fields;      // ":x:-1:-1:::" or ":x:-1:"
	const char *empty_note;  // logged when nothing was loaded
};
Status load_domain_list(KORABDB *names, const DomainList &list, DomainState state);
inline constexpr DomainList kUserDomainList{SZF_USER_DOMAIN_LIST, ":x:-1:-1:::", "domain user build nothing"};
inline constexpr DomainList kGroupDomainList{SZF_GROUP_DOMAIN_LIST, ":x:-1:", "domain group build nothing"};

// ---- The valid-user filter ------------------------------------------------------------------

// The user cache's answers during one walk that filters many lists against it (a
// user rename's group walk): each name is looked up once, and whether the cache's
// domain data is stale asked once. Valid while the user cache does not change.
struct UserAnswers {
	std::unordered_map<std::string, std::string> stored;  // key -> name as stored, "" when absent
	int domain_stale = -1;                                 // -1 until asked
};

// The filter of USERIGetValidUserList with the domain state given (a build asks
// once for all its lines): the kept names joined with ',' into *out. With
// `answers`, the user cache's answers are taken from and kept in it.
Status filter_valid_users(char *const *names, DomainState state, KORAGROUPDB *groups,
                          KORAUSERDB *users, std::string *out, UserAnswers *answers = nullptr);
// The same with the live user cache opened for it (KLIB_ERR_OPEN when it does not
// open), no group cache and the domain state asked now (KORAUserGetValidUserList).
Status filter_with_user_cache(char *const *names, std::string *out);
// The same for a list: a comma list (group members, the callers' lists), or a
// list as smb.conf writes it (list_entries).
enum class ListSyntax { kCommas, kSmbConf };
Status filter_valid_list(std::string_view list, DomainState state, KORAGROUPDB *groups,
                         KORAUSERDB *users, std::string *out, ListSyntax syntax = ListSyntax::kCommas);
// Copies a text with its NUL into the growing pair.
Status copy_to_pair(const std::string &text, void **ppData, int *pcbAlloc);

// ---- Records, as this area and the areas above it make, view and free them -------------------

// A record is one heap block: KORAUserFree's and KORAGroupFree's work (user_free.cpp,
// group_free.cpp); NULL is nothing.
void free_user(KORAUSER *user) noexcept;
void free_group(KORAGROUP *group) noexcept;
// KORAUserAlloc's work on checked arguments (user_alloc.cpp): a record built in
// *ppUser (new, or the block refilled). KLIB_ERR_BAD_PARAMETER (no name, a text
// inside the block being refilled), KLIB_ERR_OUT_OF_MEMORY (logged).
Status alloc_user(KORAUSER **ppUser, const char *name, const char *passwd, int uid, int gid, const char *gecos,
                  const char *dir, const char *shell, int expire, int no_change, const char *mail,
                  int privilege) noexcept;
// KORAGroupToUnixGroup's work (group_to_unix_group.cpp): the record seen as the C
// library's struct group, pointers into the record.
void to_unix_group(KORAGROUP &group, struct group *unix_group) noexcept;
// Whether a password field holds an MD5-crypt hash rather than a plain text
// (KORAUserIsPasswdMD5Encrypt of a field that is not NULL).
bool is_md5_hash(const char *password) noexcept;
// SzSDKIWrapMD5Encrypt's work (user_db_set.cpp): *hash points at crypt's result,
// valid until crypt is called again. An empty salt draws a fresh one.
// KLIB_ERR_SYSTEM when no salt can be drawn or crypt refuses the setting.
Status md5_crypt(const char *plain, const char *salt, const char **hash) noexcept;

// ---- Users ------------------------------------------------------------------------------------

// A system account: uid up to 1024, or 1025 with guest support (unsigned).
bool is_system_user(int uid) noexcept;
// The passwd line of `key` (with its NUL) and its seven fields (views into *line):
// KORA_USER_ERR_NOT_FOUND when it cannot be read, KLIB_ERR_MALFORMED,
// KORA_USER_ERR_BAD_NAME (empty name).
Status passwd_fields(const KORAUSERDB &db, std::string_view key, std::string *line,
                     std::string_view (&fields)[7]);
// The record of `key` (with its NUL) from the cache into *ppUser.
Status read_user(const KORAUSERDB &db, std::string_view key, KORAUSER **ppUser);

// The crypt setting of a new MD5-crypt hash: "$1$" and a fresh 8-character salt from
// the kernel's random source; false when that source fails.
bool fresh_md5_setting(char (&setting)[32]) noexcept;
// The record of the first user stored under `uid`, read under the password lock
// from the live cache (KORAUserGetByUid's work): KORA_USER_ERR_NOT_FOUND ...
Status get_user_by_uid(int uid, KORAUSER **ppUser);

// The lines the user writer stores (user_lines.cpp).
std::string passwd_line(const char *name, int uid, int gid, const char *gecos, const char *dir,
                        const char *shell);
std::string shadow_line(const char *name, const char *hash, long day, long min_days, int expire);
std::string settings_line(const char *name, int privilege, const char *mail);
// The file-sharing password line with the last change at `now`.
std::string smbpasswd_line(const char *name, int uid, const char *lm, const char *nt, time_t now);
// The LM and NT texts of a stored file-sharing entry "name:uid:lm:nt:flags:lct:"
// (its third and fourth fields): KLIB_ERR_MALFORMED for a line of another shape.
Status smb_texts_of(std::string_view line, std::string *lm, std::string *nt);
// The LM and NT texts of a password: 32 upper-case hex digits each; an LM hash that
// cannot be made is the "no LM hash" text (32 'X'); an NT failure fails.
Status smb_hash_texts(const char *password, std::string *lm, std::string *nt);

// ---- Groups -------------------------------------------------------------------------------------

// A system group: gid below 65536 (unsigned).
inline bool is_system_group(int gid) noexcept { return static_cast<unsigned>(gid) < 65536u; }
// A local group below 65536 other than "users", which a cursor walk without the
// system groups passes over (KORAGroupDBGetByCursor).
bool is_passed_over_system_group(const KORAGROUP &group) noexcept;
// Unpacks a group line into *ppGroup.
Status unpack_group(std::string_view line, KORAGROUP **ppGroup);

// What a group's members are checked against: the live user cache and the domain
// state. A walk that stores many groups opens the cache and asks once, and hands the
// same check to every store; a single store opens and asks for itself.
struct MemberCheck {
	KORAUSERDB *users = nullptr;
	DomainState domain = DomainState::kUnknown;
	UserAnswers *answers = nullptr;  // the walk's answers of the user cache, or nullptr
};
// The group line of a struct group: its members through the valid-user filter
// (against `check`, or the user cache opened for it when NULL), "%s:%s:%d:%s"
// (gr_passwd set to "x").
Status group_line(struct group *group, std::string *line, const MemberCheck *check = nullptr);
// Builds a record at *ppGroup (the work of KORAGroupAlloc2).
Status alloc_group(KORAGROUP **ppGroup, const char *name, int gid, char *const *members);

// How a group is stored.
struct GroupStore {
	// The members' check; nullptr: the store opens the user cache for it.
	const MemberCheck *check = nullptr;
	// Only the members change: the record keeps the old key's name and gid. Allowed
	// for every group, system groups and "users" included, since the group itself
	// stays what it was (a user rename reaching the member lists). Its line is
	// replaced in place; the gid index and the description stay as they are.
	bool members_only = false;
	// The caller verified the handle (dbcache::verify_current) under the account locks
	// it holds for many stores, which therefore cannot see a change behind them.
	bool verified = false;
};
// KORAGroupDBSet's work on a checked handle (the old key upper-cased, or nullptr
// for a new group).
Status store_group(const KORAGROUPDB &db, const char *old_key, KORAGROUP *group, const GroupStore &how = {});
// KORAGroupDBDump's work: /etc/group and /etc/group_desc written back and the cache
// stamped; a failure marks the cache stale.
Status dump_groups(const KORAGROUPDB &db);

// The live group cache, opened and checked, closed by its owner.
struct CloseGroupCache {
	void operator()(KORAGROUPDB *db) const noexcept { dbcache::close_handle(kGroups, db); }
};
using GroupCache = std::unique_ptr<KORAGROUPDB, CloseGroupCache>;
// KLIB_ERR_OPEN when it does not open.
Status open_group_cache(GroupCache *cache);

// The cache key of a group name as the group lookup and setter take it: upper-cased
// within their 128-byte buffer. A key that does not fit it with its NUL fails with
// KLIB_ERR_BAD_PARAMETER, as the empty key such a buffer would hold; an upper-casing
// failure with its code. Both are logged "KLIBUnicodeUTF8StrUpper failed, str=%s.".
inline constexpr size_t kGroupKeyBuffer = 128;
Status group_key(const char *name, std::string *key);
// The record of the group stored under `key` (without its NUL) into *ppGroup (new,
// or the block refilled): KORA_GROUP_ERR_NOT_FOUND, the unpacker's code (logged
// "KORAGroupDBUnpack failed. koraerr=0x%04X").
Status read_group(const KORAGROUPDB &db, const std::string &key, KORAGROUP **ppGroup);
// KORAGroupGet's work: the record of a group by name, read under LOCK_PW and
// LOCK_GR shared from the live cache.
Status get_group(const char *name, KORAGROUP **ppGroup);

// A free gid of the open cache, from the counter "#CURRENT_GID" on (KORAGroupGetFreeGid's
// work): KORA_BDB_ERR_READ (the counter unreadable), a cursor's code,
// KORA_GROUP_ERR_NO_FREE_GID.
Status free_gid(KORAGROUPDB *db, int *gid);

// The id searches of the two caches: from the counter under `counter_key` plus one
// (without it, the highest id of the index plus one), `low` when that lies outside
// low + 1 .. high, the first id neither taken in the index nor `reserved`, wrapping
// from `high` to `low`. KORA_BDB_ERR_READ when the counter cannot be read,
// `all_taken` when every id is.
struct IdSearch {
	const char *counter_key;  // "#CURRENT_UID" (12 bytes, no NUL)
	int low, high;
	int all_taken;            // the code when no id is free
	bool (*reserved)(int id) noexcept;  // ids never handed out, or nullptr
};
// The ids of the kept lines of `names` (a cache's name file) are taken too.
Status free_id(KORABDB *index, KORABDB *names, const IdSearch &search, int *id);

// ReplaceGrpInString's work: the first entry "@" + old_name of a comma list replaced
// by "@" + new_name; *replaced false (and *out untouched) when the list holds none.
Status replace_group_entry(std::string_view list, std::string_view old_name, std::string_view new_name,
                           std::string *out, bool *replaced);

// ---- The user writers, as the setters above this area call them ----------------------------

// KORAUserDBSet's work on a handle (the old key upper-cased, or nullptr for a new
// user): checked against its text files first, then stored whole or not at all.
Status store_user(const KORAUSERDB &db, const char *old_key, KORAUSER *user);
// KORAUserDBDump's work: the account files written back and the cache stamped; a
// failure marks the cache stale.
Status dump_users(const KORAUSERDB &db);

// The live user cache, opened and checked, closed by its owner.
struct CloseUserCache {
	void operator()(KORAUSERDB *db) const noexcept { dbcache::close_handle(kUsers, db); }
};
using UserCache = std::unique_ptr<KORAUSERDB, CloseUserCache>;
// KLIB_ERR_OPEN when it does not open. With `files`, only those (a reader's: the
// valid-user filter reads the name file alone), the others NULL.
Status open_user_cache(UserCache *cache, dbcache::FileMask files = dbcache::kAllFiles);
// KORAUserGetFreeUid's work on an open cache: a free uid from the counter on.
Status free_uid(KORAUSERDB *db, int *uid);

}  // namespace kora::account
