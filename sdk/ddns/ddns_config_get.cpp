// ddns_config_get.cpp - KORADDNSConfigGet: one entry of the DDNS service's settings
// file, read as a section into a record.
#include <syslog.h>

#include <cerrno>
#include <cstring>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/owners.hpp"
#include "ddns/ddns_internal.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"

namespace kora::ddns {

namespace {

constexpr char kFunction[] = "KORADDNSConfigGet";
// The string area of the hash the section is read into.
constexpr int kHashArea = 1024;

// Copies `value` into a field of `size` bytes, cut to size - 1 and always ended:
// values are taken verbatim ("%" is an ordinary character).
void copy_cut(char *field, size_t size, const char *value) noexcept {
	const size_t len = strnlen(value, size - 1);
	std::memcpy(field, value, len);
	field[len] = '\0';
}

// Fills the fields of the keys the section holds; false when one is missing (each
// missing key logged).
bool fill_fields(const char *path, const char *name, const KLIBSZHASH *pairs,
                 KORADDNSCONFIG *config) noexcept {
	struct Row {
		const char *key;
		char *field;
		size_t size;
	};
	const Row rows[] = {
	    {"hostname", config->szHostname, sizeof config->szHostname},
	    {"username", config->szUsername, sizeof config->szUsername},
	    {"passwd", config->szPasswd, sizeof config->szPasswd},
	};
	bool whole = true;
	for (const Row &row : rows) {
		const char *value = SzKLIBSzHashGetValue(pairs, row.key);
		if (value != nullptr) {
			copy_cut(row.field, row.size, value);
			continue;
		}
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_FILE_LINE(kFunction, KORA_SOURCE_FILE),
		              "Failed to get by key %s by name %s at %s, errno=%s/%d\n", row.key, name,
		              path, std::strerror(errno), errno);
		whole = false;
	}
	return whole;
}

Status read_pairs(const char *path, const char *name, HashOwner &pairs) noexcept {
	KLIBSZHASH *raw = nullptr;
	Status st = hash::allocate(KLIB_SZHASH_INIT_SLOTS, kHashArea, &raw);
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_FILE_LINE(kFunction, KORA_SOURCE_FILE),
		              "Failed to allocate hash for name %s in file %s, errno=%s/%d, "
		              "kora_error=[%X]\n",
		              name, path, st.error_text(),
		              st.sys_errno(), static_cast<unsigned>(st.code()));
		return st;
	}
	pairs.reset(raw);
	st = guarded([&] { return file::get_section(path, name, &raw); });
	pairs.release();
	pairs.reset(raw);  // the section reader may have moved the table
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_FILE_LINE(kFunction, KORA_SOURCE_FILE),
		              "Failed to get section from %s by name %s , ret=%d, errno=%s/%d\n", path,
		              name, -1, st.error_text(), st.sys_errno());
	return st;
}

}  // namespace

Status read_config_at(const char *path, const char *name, KORADDNSCONFIG *config,
                      Found *found) noexcept {
	*found = Found::kNone;
	HashOwner pairs;
	if (Status st = read_pairs(path, name, pairs); !st.ok())
		return st;
	if (pairs->nItem == 0)
		return Status::Ok();  // no such section, or one without keys: untouched
	copy_cut(config->szName, sizeof config->szName, name);
	*found = fill_fields(path, name, pairs.get(), config) ? Found::kWhole : Found::kPartial;
	return Status::Ok();
}

Status read_config(const char *name, KORADDNSCONFIG *config, Found *found) noexcept {
	return read_config_at(SZF_DDNS_CONF, name, config, found);
}

}  // namespace kora::ddns

extern "C" KORA_EXPORT int KORADDNSConfigGet(const char *szName, PKORADDNSCONFIG pConfig) {
	using kora::Status;
	if (szName == nullptr || pConfig == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::ddns::Found found = kora::ddns::Found::kNone;
	if (Status st = kora::ddns::read_config(szName, pConfig, &found); !st.ok())
		return KORA_FAIL(st);
	switch (found) {
	case kora::ddns::Found::kWhole:
		return 1;
	case kora::ddns::Found::kNone:
		KORA_RECORD(Status::Fail(KLIB_ERR_NOT_FOUND));
		return 0;
	default:
		return KORA_FAIL(Status::Fail(KLIB_ERR_NOT_FOUND));
	}
}
