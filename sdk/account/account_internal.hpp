// account_internal.hpp - what the user and group functions share inside the library: the two
// caches as the cache frame sees them (dbcache_internal.hpp, cache_exports.hpp), names
// and keys, line splitting and formatting, the domain state a build asks for once, the
// valid-user filter and the builders.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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

// The name a name file's value holds (up to its first ':') copied into szOut: 1; 0
// when it does not fit (Ok) or the value holds no ':' (KLIB_ERR_MALFORMED).
int copy_account_name(std::string_view value, char *szOut, int cbOut, Status *status) noexcept;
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
// The id index key: the id printed with "%06d", cut to 6 characters, and its NUL.
std::string id_key(int id);
// True when the text holds a newline or a carriage return (NULL holds none).
bool has_line_break(const char *text) noexcept;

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
	// The line without its LF and what follows the first LF.
	std::string_view text() const noexcept { return std::string_view(reader_.data(), reader_.text_size()); }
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
enum class LineKind { kUser, kGroup };  // which messages the loader logs
Status load_lines(KORABDB *file, const char *path, const char *separators, dbcache::TextReads *reads,
                  LineKind kind);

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

// The filter of USERIGetValidUserList with the domain state given (a build asks
// once for all its lines): the kept names joined with ',' into *out.
Status filter_valid_users(char *const *names, DomainState state, KORAGROUPDB *groups,
                          KORAUSERDB *users, std::string *out);
// The same for a comma list.
Status filter_valid_list(std::string_view list, DomainState state, KORAGROUPDB *groups,
                         KORAUSERDB *users, std::string *out);
// Copies a text with its NUL into the growing pair.
Status copy_to_pair(const std::string &text, void **ppData, int *pcbAlloc);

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
// The LM and NT texts of a password: 32 upper-case hex digits each; an LM hash that
// cannot be made is the "no LM hash" text (32 'X'); an NT failure fails.
Status smb_hash_texts(const char *password, std::string *lm, std::string *nt);

// ---- Groups -------------------------------------------------------------------------------------

// A system group: gid below 65536 (unsigned).
inline bool is_system_group(int gid) noexcept { return static_cast<unsigned>(gid) < 65536u; }
// Unpacks a group line into *ppGroup.
Status unpack_group(std::string_view line, KORAGROUP **ppGroup);
// The group line of a struct group: its members through the valid-user filter (the
// user cache opened for it), "%s:%s:%d:%s" (gr_passwd set to "x").
Status group_line(struct group *group, std::string *line);
// Builds a record at *ppGroup (the work of KORAGroupAlloc2).
Status alloc_group(KORAGROUP **ppGroup, const char *name, int gid, char *const *members);

}  // namespace kora::account
