// account_domain.cpp - the domain state a build or a filter asks for once, and the
// load of a domain account list into a name file.
#include <cerrno>
#include <cstring>
#include <new>
#include <syslog.h>

#include "account/account_internal.hpp"
#include "bdb/bdb_internal.hpp"
#include "wins/wins_internal.hpp"

namespace kora::account {

// A failed query (settings unreadable, the lock not obtained) is no answer: the
// callers then keep domain names as they are instead of taking it for "no member".
DomainState query_domain() noexcept {
	char name[64];
	bool member = false, runs = false;
	if (!wins::query_domain(name, sizeof name, &member, &runs).ok())
		return DomainState::kUnknown;
	return member && runs ? DomainState::kMember : DomainState::kNone;
}

namespace {

// The name of a list line: its text before the last ':'. A line without ':', or
// whose name could not stand as the first field of an account line (empty, or
// holding ':' or a NUL byte), names no account: a null view.
std::string_view list_name(std::string_view line) noexcept {
	size_t colon = line.rfind(':');
	if (colon == std::string_view::npos)
		return {};
	std::string_view name = line.substr(0, colon);
	if (name.empty() || name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
		return {};
	return name;
}

Status add_domain_account(dbcache::SortedBatch &batch, std::string_view name, const char *fields) {
	std::string key, value;
	if (Status st = upper_key(name, &key); !st.ok()) {
		KORA_LOG_ERR("KLIBUnicodeUTF8StrUpper failed [%.*s]", static_cast<int>(name.size()), name.data());
		return st;
	}
	try {
		value.assign(name).append(fields);
	} catch (const std::bad_alloc &) {
		KORA_LOG_ERR("KORACheckAndRealloc() failed! koraerr=0x%04X", KLIB_ERR_OUT_OF_MEMORY);
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return batch.add(dbcache::with_nul(key), dbcache::with_nul(value));
}

}  // namespace

Status load_domain_list(KORABDB *names, const DomainList &list, DomainState state) {
	if (state == DomainState::kNone)
		return Status::Ok();
	LineFile file;
	if (Status st = file.open(list.path); !st.ok()) {
		KORA_LOG_ERR("fopen(%s) failed. errno=%s", list.path, std::strerror(st.sys_errno()));
		return st;
	}
	int count = 0;
	dbcache::SortedBatch batch(names);
	while (file.next()) {
		std::string_view name = list_name(file.line());
		if (name.data() == nullptr)
			continue;
		// Only "DOMAIN\name" is a domain account: any other name could be a local
		// account's, which a domain entry must never replace.
		if (name.find('\\') == std::string_view::npos) {
			KORA_LOG(LOG_WARNING, "%s: [%.*s] is no domain account, skipped", list.path,
			         static_cast<int>(name.size()), name.data());
			continue;
		}
		++count;
		if (Status st = add_domain_account(batch, name, list.fields); !st.ok())
			return st;
	}
	if (Status st = file.finish(); !st.ok())
		return st;
	if (Status st = batch.store(); !st.ok()) {
		KORA_LOG_ERR("KORABDbSet() failed! koraerr=0x%04X", static_cast<unsigned>(st.code()));
		return st;
	}
	if (count == 0)
		KORA_LOG_ERR("%s", list.empty_note);
	// An unknown state loads the names so as not to lose them, but does not vouch for
	// them: without the stamp the filter keeps domain names without a lookup.
	if (state == DomainState::kMember)
		(void)bdb::domain_stamp_set(*names);  // without it the names are only not vouched for
	return Status::Ok();
}

}  // namespace kora::account
