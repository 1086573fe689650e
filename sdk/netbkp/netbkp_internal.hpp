// netbkp_internal.hpp - the network-backup area's internal interface: how a user
// is named in the rsync daemon's files, and the steps of a credentials change that
// the exported functions share.
//
// Functions return a kora::Status and record nothing: the exported function
// records the outcome once. Each step logs its failures in the module's words
// ("<source file> <step>(<line>)..."). Steps that build strings may throw
// std::bad_alloc: run them inside kora::guarded.
#pragma once

#include <cstring>
#include <string>

#include "core/status.hpp"
#include "kora/netbkp.h"

namespace kora::netbkp {

// The "secrets file" line that /etc/rsyncd.conf must hold.
inline constexpr char kSecretsFileLine[] = "secrets file = " SZF_RSYNCD_SECRETS;

// The name as the daemon's files hold it: root for admin (compared exactly).
inline const char *name_in_files(const char *name) noexcept {
	return std::strcmp(name, "admin") == 0 ? "root" : name;
}

// True when the rsync daemon reads `name` back as this one user from both of its
// files: not empty; no blank, control character, "," (the "auth users" list is
// split on blanks and commas), ":" (the secrets line's separator, and the start of
// a user's access suffix), "*", "?", "[", "]" or a backslash (a pattern that admits
// every user it matches); not starting with "@" (a group) or "#" (a comment line of the
// secrets file).
inline bool name_is_writable(const char *name) noexcept {
	if (name == nullptr || name[0] == '\0' || name[0] == '@' || name[0] == '#')
		return false;
	for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p)
		if (*p <= ' ' || *p == 0x7f || std::strchr(",:*?[]\\", *p) != nullptr)
			return false;
	return true;
}

// The start of a user's secrets line: the name and ":".
inline std::string secret_key(const char *name) { return std::string(name) + ':'; }

// One change of a user's entry, names as the files hold them.
struct CredentialChange {
	const char *old_name;  // NETBKP_OP_RENAME, NETBKP_OP_DELETE
	const char *new_name;  // NETBKP_OP_ADD, NETBKP_OP_RENAME
	const char *secret;    // NETBKP_OP_ADD, NETBKP_OP_RENAME
	int op;
};

// The "auth users" step (netbkp_auth_users.cpp): the change carried into the line
// of /etc/rsyncd.conf. KLIB_ERR_BUFFER_TOO_SMALL when the new line would pass
// NETBKP_AUTH_LINE_MAX characters (the file untouched), or the code of the settings
// function that failed.
Status set_auth_users(const CredentialChange &change);

// NetBackupDelSecret without the boundary: deletes every line of `name` from the
// secrets file. KLIB_ERR_STAT when the file cannot be examined (missing too), or
// the line writer's code.
Status delete_secret(const char *name);

}  // namespace kora::netbkp
