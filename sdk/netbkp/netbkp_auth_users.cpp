// netbkp_auth_users.cpp - the "auth users" step of a credentials change: the
// comma-separated list of admitted users on the "auth users =" line of
// /etc/rsyncd.conf, with a user added, renamed in place or taken out.
#include <syslog.h>

#include <string>

#include "core/owners.hpp"
#include "file/file_internal.hpp"
#include "list/list_internal.hpp"
#include "netbkp/netbkp_internal.hpp"
#include "str/str_internal.hpp"

namespace kora::netbkp {

namespace {

constexpr char kStep[] = "NetBackupSetAuthUser";
constexpr char kAuthKey[] = "auth users =";
constexpr char kAuthPrefix[] = "auth users = ";
constexpr int kLineBuffer = NETBKP_AUTH_LINE_MAX + 1;

// The names of the line: the text after its first "=", trimmed, split at every ","
// (empty pieces kept). An empty text, as "auth users =" leaves it, lists nobody.
Status split_names(char *line, PKLIBSZLIST *names) {
	char *value = std::strchr(line, '=') + 1;  // the line holds "auth users ="
	if (!file::trim_in_place(value)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kStep),
		              ": KLIBStrTrimSpace(szInputStr=[%s]) failed", value);
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	}
	if (*value == '\0')
		return Status::Ok();
	int pushed = 0;
	return str::push_tokens(value, ",", names, strsep, &pushed);
}

// The line with the change applied: every item followed by ",", the last "," (or
// the blank of an empty list) dropped. `replace` is the index of the item the new
// name takes (-1: none), `remove` the one that goes, `append` adds the new name.
std::string build_line(const KLIBSZLIST *names, const char *new_name, int replace, int remove,
                       bool append) {
	std::string line = kAuthPrefix;
	for (int i = 0; i < names->nItem; ++i) {
		if (i == remove)
			continue;
		line += i == replace ? new_name : SzKLIBSzListGet(names, i);
		line += ',';
	}
	if (append)
		line += std::string(new_name) + ',';
	line.pop_back();
	return line;
}

// Refuses a line that would not fit the daemon's line buffer: cut, it would drop
// users, and the line could not be read back for the next change.
Status check_length(const std::string &line) {
	if (line.size() <= NETBKP_AUTH_LINE_MAX)
		return Status::Ok();
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kStep),
	              ": the new auth users line would be %zu characters, more than %d: not written",
	              line.size(), NETBKP_AUTH_LINE_MAX);
	return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
}

// The line with `change` applied to `names`; *unchanged when there is nothing to
// write (an added user already listed).
Status apply(const CredentialChange &change, const KLIBSZLIST *names, std::string *line,
             bool *unchanged) {
	const int old_at = change.old_name != nullptr
	                       ? list::scan(names, change.old_name, list::Order::caseless)
	                       : -1;
	const int new_at = change.new_name != nullptr
	                       ? list::scan(names, change.new_name, list::Order::caseless)
	                       : -1;
	*unchanged = false;
	switch (change.op) {
	case NETBKP_OP_ADD:
		*unchanged = new_at >= 0;
		*line = build_line(names, change.new_name, -1, -1, new_at < 0);
		break;
	case NETBKP_OP_RENAME:
		*line = build_line(names, change.new_name, old_at, -1, old_at < 0);
		break;
	default:
		if (old_at < 0)
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kStep),
			              ": SzKLIBSzListRemove() failed!! szOldName=%s", change.old_name);
		*line = build_line(names, nullptr, -1, old_at, false);
	}
	return *unchanged ? Status::Ok() : check_length(*line);
}

// No "auth users" line yet: one is appended with the new name; a removal has no
// name to write and changes nothing.
Status add_auth_line(const Paths &paths, const CredentialChange &change) {
	if (change.op == NETBKP_OP_DELETE)
		return Status::Ok();
	std::string line = std::string(kAuthPrefix) + change.new_name;
	if (Status st = check_length(line); !st.ok())
		return st;
	bool added = false;
	Status st = file::add_line(paths.conf, nullptr, line.c_str(), OP_FIND_PREFIX, &added);
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kStep),
		              ": KLIBFileAddLine(szStrFile=[%s], szLine=[%s]) failed", paths.conf,
		              line.c_str());
	return st;
}

Status replace_auth_line(const Paths &paths, const std::string &line) {
	bool changed = false;
	Status st = file::set_line(paths.conf, kAuthKey, line.c_str(), OP_MATCH_HEAD, &changed);
	if (st.ok() && !changed)
		st = Status::Fail(KLIB_ERR_NOT_FOUND);
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kStep),
		              ": KLIBFileSetLine(szFile=[%s], szKey=[auth users]) failed", paths.conf);
	return st;
}

}  // namespace

Status set_auth_users(const Paths &paths, const CredentialChange &change) {
	KLIBSZLIST *block = nullptr;
	if (Status st = list::allocate(1024, &block); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kStep),
		              " : PslKLIBSzListAlloc() failed");
		return st;
	}
	ListOwner names(block);
	char line[kLineBuffer] = {};
	int found = 0;
	if (Status st = file::get_line(paths.conf, kAuthKey, line, sizeof line, 0, &found);
	    !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kStep),
		              ": KLIBFileGetLine(szStrFile=[%s], szKey=[auth users]) failed", paths.conf);
		return st;
	}
	if (found == 0)
		return add_auth_line(paths, change);
	PKLIBSZLIST items = names.release();
	Status st = split_names(line, &items);
	names.reset(items);
	if (!st.ok())
		return st;
	std::string new_line;
	bool unchanged = false;
	if (st = apply(change, items, &new_line, &unchanged); !st.ok() || unchanged)
		return st;
	return replace_auth_line(paths, new_line);
}

}  // namespace kora::netbkp
