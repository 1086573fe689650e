// netbkp_internal.hpp - the network-backup area's internal interface: how a user
// is named in the rsync daemon's files, and the steps of a credentials change that
// the exported functions share.
//
// Functions return a kora::Status and record nothing: the exported function
// records the outcome once. Each step logs its failures in the module's words
// ("<source file> <step>(<line>)..."). Steps that build strings may throw
// std::bad_alloc: run them inside kora::guarded.
#pragma once

#include <strings.h>

#include <cstring>
#include <string>

#include "core/atomic_file.hpp"
#include "core/file_change.hpp"
#include "core/settings_file.hpp"
#include "core/status.hpp"
#include "kora/netbkp.h"

namespace kora::netbkp {

// The "secrets file" line that /etc/rsyncd.conf must hold.
inline constexpr char kSecretsFileLine[] = "secrets file = " SZF_RSYNCD_SECRETS;

// The name as the daemon's files hold it: root for admin, in any case (the account
// is one whatever the case of its name; "Admin" is no user of its own).
inline const char *name_in_files(const char *name) noexcept {
	return strcasecmp(name, "admin") == 0 ? "root" : name;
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

// The daemon's two files a change writes: the live ones, or the copies a change of
// several files writes (netbkp_staged.cpp).
struct Paths {
	const char *conf;     // /etc/rsyncd.conf
	const char *secrets;  // /etc/rsyncd.secrets
};
inline constexpr Paths kLivePaths{SZF_RSYNCD_CONF, SZF_RSYNCD_SECRETS};

// The "auth users" step (netbkp_auth_users.cpp): the change carried into the line
// of the conf file. KLIB_ERR_BUFFER_TOO_SMALL when the new line would pass
// NETBKP_AUTH_LINE_MAX characters (the file untouched), or the code of the settings
// function that failed.
Status set_auth_users(const Paths &paths, const CredentialChange &change);

// NetBackupDelSecret without the boundary: deletes every line of `name` from the
// secrets file. KLIB_ERR_STAT when the file cannot be examined (missing too), or
// the line writer's code.
Status delete_secret(const Paths &paths, const char *name);

// KORANetBackupGetServerPasswd's work on `paths` (netbkp_get_server_passwd.cpp): the
// secret of `user` ("admin" as root) cut to `size` bytes. KLIB_ERR_NOT_FOUND when the
// file holds no line of the user, or the reader's code (logged).
Status read_secret(const Paths &paths, const char *user, char *buf, int size);

// One change of a user's entry in both files (netbkp_set_server_passwd.cpp), the
// lines checked first, so that a change that cannot be written whole writes nothing.
// Call with the lock of /etc/rsyncd.conf held (it guards both files).
Status apply_change(const Paths &paths, const CredentialChange &change);

// The rsync daemon stopped (true when the script ran and succeeded), and started
// again after its pause.
bool stop_daemon();
void start_daemon();

// The daemon's files changed as part of a change of several files
// (core/file_change.hpp), for the user setter: both are copied beside the live ones
// under the lock of /etc/rsyncd.conf, every change is applied to the copies, and
// the copies that changed are handed to the change, which moves them in with the
// account files. The lock is held until this object ends: keep it past the commit.
class Staged {
 public:
	Staged() noexcept = default;
	Staged(const Staged &) = delete;
	Staged &operator=(const Staged &) = delete;
	~Staged();
	// Takes the lock and makes the copies (a missing file as an empty copy).
	// KLIB_ERR_LOCK_TIMEOUT ..., KLIB_ERR_OPEN, KLIB_ERR_READ, KLIB_ERR_WRITE.
	Status begin();
	const Paths &paths() const noexcept { return paths_; }
	// Hands the copies that differ from the live files to `change`; the others go.
	Status hand_to(FileChange *change);

 private:
	struct Copy {
		std::string temp;
		std::string original;  // the live file's bytes, to tell a changed copy
		bool existed = false;
		UniqueFd hold;
	};
	Status copy(const char *path, const FileAttributes &created, Copy *out);
	void drop() noexcept;

	SettingsLock lock_;
	Copy conf_, secrets_;
	Paths paths_{nullptr, nullptr};
};

// ---- For the user setter (netbkp_is_rsync_user.cpp, netbkp_crypt_pass.cpp) ---------

// KORANetBackupIsRsyncUser of a name that is not NULL: whether it is one of the
// built-in accounts that may use network backup (root, admin, rsync; any case).
bool is_rsync_user(const char *name) noexcept;

// KORANetBkpCryptPass without the boundary (no NULL argument, `size` >= 0): the
// one-way form of `password` into `buf` (cleared first, cut to `size`).
// KLIB_ERR_SYSTEM when crypt fails (logged).
Status crypt_pass(const char *password, char *buf, int size) noexcept;

}  // namespace kora::netbkp
