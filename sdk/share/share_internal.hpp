// share_internal.hpp - what the share functions share inside the library: the share
// cache as the cache frame sees it (dbcache_internal.hpp), the record's fields, its
// block and packed form with their checks, the cache's keys, the making of a record
// from an smb.conf section against the account caches, and the build and dump.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/account_internal.hpp"
#include "core/status.hpp"
#include "dbcache/cache_exports.hpp"
#include "dbcache/changed_walk.hpp"
#include "dbcache/dbcache_internal.hpp"
#include "kora/share.h"

namespace kora::share {

// ---- The cache --------------------------------------------------------------------

extern const dbcache::CacheSpec kShareCache;
inline constexpr dbcache::HandleLayout<KORASHAREDB, 1> kShareLayout{{&KORASHAREDB::pShareDB}};
// The cache whole, as its exported functions call the frame with it (share_cache.cpp).
extern const dbcache::CacheKind<KORASHAREDB, 1> kShares;

// The frame's view of the cache's one file.
inline dbcache::Files files_of(KORABDB *file) noexcept {
	dbcache::Files files;
	files.count = 1;
	files.file[0] = file;
	return files;
}

// The live share cache, opened and checked, closed by its owner.
struct CloseShareCache {
	void operator()(KORASHAREDB *db) const noexcept { dbcache::close_handle(kShares, db); }
};
using ShareCache = std::unique_ptr<KORASHAREDB, CloseShareCache>;
// KLIB_ERR_OPEN when it does not open. A rename opens it before the names change: a
// build it needs then still finds the old name, whose entries it would otherwise
// drop from every list.
Status open_share_cache(ShareCache *cache);

// The builder the frame runs on a new file: reads smb.conf and stamps the file.
Status build_share_file(const dbcache::Files &files);
// The delete the frame runs on a current handle (share_db_delete.cpp).
Status delete_share(const KORASHAREDB &db, const char *name, int cb_name);
// The name a packed share holds, copied into szOut: 1; 0 when it does not fit (Ok)
// or the record is damaged (share_db_check_exists.cpp).
int copy_share_name(std::string_view value, char *szOut, int cbOut, Status *status) noexcept;

// The private keys beside the shares (control keys: cursors that skip those pass
// them over, and they sort before every share name).
//   "#KORA@TEXT@" + key: a share section as it was written, with the packed record
//     that was made of it; written back as it was while the record is unchanged.
//   "#KORA@KEEP@" + a 6-digit number: a section the cache cannot hold as a share,
//     as it was written; the numbers keep the file's order.
//   "#KORA@NAME@" + key: the name of sections kept as written, which no share may take.
//   "#KORA@HEAD": the lines before the first section, as written.
//   "#KORA@ORDER": the keys of the sections (special, share, kept) in file order,
//     which the dump keeps.
inline constexpr std::string_view kTextKeyPrefix = "#KORA@TEXT@";
inline constexpr std::string_view kKeptKeyPrefix = "#KORA@KEEP@";
inline constexpr std::string_view kKeptNamePrefix = "#KORA@NAME@";
inline constexpr std::string_view kHeadKey{"#KORA@HEAD", sizeof "#KORA@HEAD"};  // with its NUL
inline constexpr std::string_view kOrderKey{"#KORA@ORDER", sizeof "#KORA@ORDER"};
// The order value: each key preceded by its 32-bit length. unpack_order stops at
// anything that does not fit.
std::string pack_order(const std::vector<std::string> &keys);
std::vector<std::string> unpack_order(std::string_view value);
// The key of a share name (upper-cased, without its NUL).
Status share_key(const char *name, std::string *key);
// "#KORA@TEXT@" followed by a share key, with its NUL.
std::string text_key(std::string_view key);
// "#KORA@NAME@" followed by a share key, with its NUL.
std::string kept_name_key(std::string_view key);
// "#" followed by a special section's name with ASCII letters upper-cased, with its NUL.
std::string special_key(std::string_view name);

// A share (or special section) as the text entry holds it: the packed record (the
// list image) and the section's lines.
struct SectionText {
	std::string_view packed;
	std::string_view text;
};
std::string pack_section_text(std::string_view packed, std::string_view text);
// False when the value is no text entry.
bool unpack_section_text(std::string_view value, SectionText *entry) noexcept;

// ---- Records ----------------------------------------------------------------------

// The first nine fields of a record; strings may be NULL.
struct ShareFields {
	const char *name = nullptr;
	const char *comment = nullptr;
	const char *path = nullptr;
	const char *invalid_users = nullptr;
	const char *write_list = nullptr;
	const char *read_list = nullptr;
	int type = 0;
	int browseable = 0;
	int ftp_disable = 0;
};
ShareFields fields_of(const KORASHARE &share) noexcept;

// The checks of KORAShareAlloc: KLIB_ERR_BAD_PARAMETER (NULL name or path, a negative
// number, a line break in a string, a path ending with a backslash),
// KORA_SHARE_ERR_BAD_NAME, KORA_SHARE_ERR_BAD_PATH.
Status check_fields(const ShareFields &fields) noexcept;
// A new block laid out from the fields (unchecked but for a NULL or empty name):
// KLIB_ERR_BAD_PARAMETER, KLIB_ERR_OUT_OF_MEMORY.
Status layout_share(const ShareFields &fields, KORASHARE **out) noexcept;
// The packed form of the fields, laid out as layout_share makes the block.
Status pack_fields(const ShareFields &fields, std::string *packed);
// Unpacks a packed share of exactly packed.size() bytes into the growing record
// *share: KLIB_ERR_MALFORMED for anything that does not agree with its size,
// KLIB_ERR_OUT_OF_MEMORY (the record is then freed).
Status unpack_share(std::string_view packed, KORASHARE **share) noexcept;
// The checks of unpack_share alone.
Status check_packed(std::string_view packed) noexcept;
// A record is one heap block: KORAShareFree's work (share_free.cpp); NULL is nothing.
void free_share(KORASHARE *share) noexcept;
// KORAShareDBCursorGet's work on a checked handle (share_db_cursor_get.cpp): the next
// share in key order (control keys passed over) unpacked into *share, the cursor
// then reading on. KLIB_ERR_END_OF_ENUM at the end, the read's code, the
// unpacker's codes.
Status cursor_next(KORASHAREDB &db, KORASHARE **share) noexcept;
// The name a checked packed share holds.
std::string_view packed_name(std::string_view packed) noexcept;
// The extent a packed share claims (its length field), 0 when it claims none.
size_t packed_length(const void *packed) noexcept;

// ---- Records made from smb.conf ------------------------------------------------------

// The keys of a share section the record is made of.
enum ShareKey : size_t {
	kComment,
	kPath,
	kInvalidUsers,
	kWriteList,
	kReadList,
	kGuestOk,
	kWriteable,
	kBrowseable,
	kFtpDisableList,
	kFtpDisableModify,
	kFtpDisableDownload,
	kShareKeyCount
};
extern const char *const kShareKeyNames[kShareKeyCount];
// The values of those keys in one section; nullptr where absent.
using SectionValues = std::array<const char *, kShareKeyCount>;

// The account caches and the domain state one build (or one ShareAllocFromConf)
// cleans its lists against, opened once.
class AccountCaches {
 public:
	AccountCaches() noexcept = default;
	AccountCaches(const AccountCaches &) = delete;
	AccountCaches &operator=(const AccountCaches &) = delete;
	~AccountCaches();
	// The group cache, then the user cache: KLIB_ERR_OPEN when either fails.
	Status open();
	KORAUSERDB *users() const noexcept { return users_; }
	KORAGROUPDB *groups() const noexcept { return groups_; }
	account::DomainState domain() const noexcept { return domain_; }

 private:
	KORAUSERDB *users_ = nullptr;
	KORAGROUPDB *groups_ = nullptr;
	account::DomainState domain_ = account::DomainState::kUnknown;
};

// The record of a share section: lists cleaned, the type from "@users" or the guest
// pair (an unknown pair gives 4, logged), then KORAShareAlloc's checks.
Status share_from_section(const char *name, const SectionValues &values, const AccountCaches &caches,
                          KORASHARE **out);
// The type of a guest pair, -1 with *code for none (ShareFTypeGetFromConf).
int type_of_guest_pair(const char *guest_ok, const char *writeable, int *code) noexcept;
// The "guest ok" and "writeable" texts of a type (ShareFTypeSetToConf):
// KLIB_ERR_BAD_PARAMETER for a type of 0 or less, KORA_SHARE_ERR_BAD_TYPE.
Status guest_pair_of(int type, const char **guest_ok, const char **writeable) noexcept;
// True when `name` is "global", "home" or "printers" in any case.
bool is_special_section(const char *name) noexcept;

// ---- smb.conf as the file-sharing service reads it (share_conf_text.cpp) -----------

// The name of a section header line: blanks before "[" skipped, the name up to the
// first "]" with its blank runs as one space and outer blanks cut; whatever follows
// "]" (a comment) is ignored. nullopt for a line that is no header (no "[" first, no
// "]", an empty name).
std::optional<std::string> header_name(std::string_view line);
// The share key a parameter name sets, kShareKeyCount for none: names match
// ignoring case and blanks ("Path", "guestok").
size_t share_key_of(std::string_view name);
// What a share's section (or the sections of one name, in file order) sets: header
// lines, blank and comment lines pass; a later key replaces an earlier one.
struct SectionRead {
	std::array<std::optional<std::string>, kShareKeyCount> values;
	bool has_keys = false;
	int unfit = 0;  // KLIB_ERR_BAD_PARAMETER: a line that is no key line
};
SectionRead read_share_text(std::string_view text);
// Whether the text still reads as `share`: each list of the record written there
// (a group's name in the same case).
bool text_reads_as(std::string_view text, const KORASHARE &share);

// ---- Build and dump ----------------------------------------------------------------

// Fills `file` from the smb.conf stream `in` (read from where it stands; `path`
// names it in messages) and stamps the file with `id`, the stream's file.
Status build_from_stream(FILE *in, const char *path, const dbcache::FileIdentity &id, KORABDB *file);
// Writes smb.conf back from the cache file and stamps it.
Status dump_cache(KORABDB *file);

// The valid-user list a dump writes: write list and read list joined, repeats
// removed in the slot order of a string hash (RemoveSameUsers).
Status remove_same_users(std::string *list);

// ---- Writing -------------------------------------------------------------------

// Whether the caller verified the cache file (dbcache::verify_current) already,
// under the lock it holds for many stores, which therefore cannot see smb.conf
// change behind them.
enum class Verified { kNo, kYes };
// KORAShareDBSet's work on a cache file: a new share (old_name NULL) or the share
// old_name changed or renamed, checked and packed before the cache changes.
Status store_share(KORABDB *file, const char *old_name, const ShareFields &fields,
                   Verified verified = Verified::kNo);

// ---- The user lists of every share (share_lists_rewrite.cpp) ------------------------

// One user list of a share (invalid users, write list, read list) handed to a
// rewrite: Ok with *changed false keeps it; *changed true stores *out in its place.
using ListRewrite = std::function<Status(std::string_view list, std::string *out, bool *changed)>;

struct ListsRewritten {
	dbcache::ChangedWalkResult walk;  // where the walk stopped; shares visited, stored
	std::string failed_share;         // the share whose store failed (walk.step kStore)
};

// Runs `rewrite` over the three lists of every share of the cache file, and stores
// each share with a changed list again under its own name with its other fields as
// read (store_share). The shares are collected during the walk and stored after
// it. A share that cannot be read counts as a cursor failure (walk.step kCursor);
// a rewrite's failure ends the walk (kVisit). Nothing is dumped here.
Status rewrite_share_lists(KORABDB *file, const ListRewrite &rewrite, ListsRewritten *result);

// ---- Names ----------------------------------------------------------------------

bool is_usb_name(const char *name) noexcept;
bool is_esata_name(const char *name) noexcept;
// The parsed section name of a line, cut to `size` - 1 bytes (KORAShareParseSectionName).
std::string section_name(std::string_view line, size_t size);

}  // namespace kora::share
