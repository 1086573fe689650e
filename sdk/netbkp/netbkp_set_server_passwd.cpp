// netbkp_set_server_passwd.cpp - KORANetBackupSetServerPasswd: adds, renames or
// removes a user's network-backup entry in /etc/rsyncd.conf and
// /etc/rsyncd.secrets while the rsync daemon is stopped, and starts it again.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "core/atomic_file.hpp"
#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/settings_file.hpp"
#include "file/file_internal.hpp"
#include "lock/lock_table.hpp"
#include "netbkp/netbkp_internal.hpp"
#include "proc/proc_internal.hpp"

namespace {

using kora::Status;
using kora::netbkp::CredentialChange;
using kora::netbkp::Paths;

constexpr char kFunction[] = "KORANetBackupSetServerPasswd";
constexpr char kSecretsStep[] = "NetBackupSetRsyncdSecrets";
constexpr gid_t kSecretsGroup = 25;
constexpr mode_t kSecretsMode = 0640;

// ---- Arguments ------------------------------------------------------------------

bool holds_line_break(const char *text) {
	return text != nullptr && std::strpbrk(text, "\n\r") != nullptr;
}

// What each operation needs; a name or secret holding LF or CR would add lines
// of its own to the files.
bool arguments_fit(const char *old_name, const char *new_name, const char *secret, int op) {
	bool present;
	switch (op) {
	case NETBKP_OP_ADD: present = new_name != nullptr && secret != nullptr; break;
	case NETBKP_OP_RENAME:
		present = old_name != nullptr && new_name != nullptr && secret != nullptr;
		break;
	case NETBKP_OP_DELETE: present = old_name != nullptr; break;
	default: present = false;
	}
	return present && !holds_line_break(old_name) && !holds_line_break(new_name) &&
	       !holds_line_break(secret);
}

// ---- The daemon -----------------------------------------------------------------

// True when the start script ran and succeeded.
bool run_script(const char *word) {
	int exit_status = -1;
	return kora::proc::run_program(SZ_RSYNCD_SCRIPT, word, nullptr, nullptr, nullptr, &exit_status).ok() &&
	       exit_status == 0;
}

// The pause before the start; a signal does not shorten it.
void pause_before_start() {
	struct timespec left = {2, 0};
	while (nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}


// ---- The "secrets file" line of rsyncd.conf --------------------------------------

Status ensure_secrets_file_line(const Paths &paths) {
	char line[256] = {};
	int found = 0;
	const char *key = kora::netbkp::kSecretsFileLine;
	Status st = kora::file::get_line(paths.conf, key, line, sizeof line, 0, &found);
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              ": KLIBFileGetLine(szFile=[%s], szKey=[%s]) failed", paths.conf, key);
		return st;
	}
	if (found > 0)
		return Status::Ok();
	bool added = false;
	st = kora::file::add_line(paths.conf, nullptr, key, OP_FIND_PREFIX, &added);
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              ": KLIBFileAddLine(szFile=[%s], szLine=[%s]) failed", paths.conf, key);
	return st;
}

// ---- The secrets file -------------------------------------------------------------

// The user's secrets line; refused when it would not fit the daemon's line buffer
// (cut, it would change the secret; too long, it could not be read back).
Status build_secret_line(const CredentialChange &change, std::string *line) {
	*line = kora::netbkp::secret_key(change.new_name) + change.secret;
	if (line->size() <= NETBKP_SECRET_LINE_MAX)
		return Status::Ok();
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kSecretsStep),
	              ": the secrets line of %s would be %zu bytes, more than %d: not written",
	              change.new_name, line->size(), NETBKP_SECRET_LINE_MAX);
	return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
}

// Creates the missing secrets file holding `line`, with its mode and owner set
// before it appears. *created is false when another process created it meanwhile.
Status create_secrets(const Paths &paths, const std::string &line, bool *created) {
	kora::AtomicFile out;
	Status st = out.open(paths.secrets, kora::FileAttributes::owned(0, kSecretsGroup, kSecretsMode));
	if (!st.ok()) {
		errno = st.sys_errno();
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kSecretsStep),
		              ": KORAFOpen(%s, \"w\") failed! error_code[%d]=[%m]", paths.secrets,
		              st.sys_errno());
		return st;
	}
	std::string text = line + '\n';
	st = out.write(text.data(), text.size());
	if (st.ok())
		st = out.commit(kora::Placement::kCreateOnly);
	if (st.code() == KLIB_ERR_RENAME && st.sys_errno() == EEXIST) {
		*created = false;
		return Status::Ok();
	}
	if (!st.ok()) {
		out.abandon();
		errno = st.sys_errno();
		KORA_LOG_TEXT(LOG_ERR, "%s: %s(%d) - writing %s failed! error_code[%d]=[%m]", KORA_SOURCE_FILE,
		       kSecretsStep, __LINE__, paths.secrets, st.sys_errno());
	}
	*created = st.ok();
	return st;
}

Status append_secret(const Paths &paths, const CredentialChange &change, const std::string &line) {
	bool added = false;
	Status st = kora::file::add_line(paths.secrets, nullptr, line.c_str(), OP_FIND_PREFIX, &added);
	if (!st.ok())
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kSecretsStep),
		              ":can not add %s's password", change.new_name);
	return st;
}

// Replaces the first line of the old name (of the new name when a user is added: a
// second line of one name would never be read), or appends when there is none.
Status replace_secret(const Paths &paths, const CredentialChange &change, const std::string &line) {
	bool changed = false;
	std::string key = kora::netbkp::secret_key(change.old_name != nullptr ? change.old_name : change.new_name);
	Status st = kora::file::set_line(paths.secrets, key.c_str(), line.c_str(), OP_MATCH_HEAD, &changed);
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kSecretsStep),
		              ":can not set %s's password", change.new_name);
		return st;
	}
	return changed ? Status::Ok() : append_secret(paths, change, line);
}

// Mode and owner after every write of a secret, also after a failed one.
Status restore_secrets_access(const Paths &paths) {
	if (chmod(paths.secrets, kSecretsMode) != 0 || chown(paths.secrets, 0, kSecretsGroup) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "chmod/chown", paths.secrets);
		return st;
	}
	return Status::Ok();
}

// The secret written into an existing file, which is made root's 0640 first: a
// rewrite keeps the mode it finds, and the new secret must never stand in a file
// others can read, not even until the mode is set again after the write.
Status write_secret(const Paths &paths, const CredentialChange &change, const std::string &line) {
	if (Status st = kora::settle_file_mode(
	        paths.secrets, kora::FileAttributes::owned(0, kSecretsGroup, kSecretsMode), false);
	    !st.ok())
		return st;
	Status st = replace_secret(paths, change, line);
	Status access = restore_secrets_access(paths);
	return st.ok() ? access : st;
}

Status set_secret(const Paths &paths, const CredentialChange &change, const std::string &line) {
	// Two rounds: a file that another process creates meanwhile is written on the second.
	for (int round = 0; round < 2; ++round) {
		struct stat st_buf;
		if (stat(paths.secrets, &st_buf) == 0)
			return write_secret(paths, change, line);
		if (errno != ENOENT) {
			Status st = Status::FromErrno(KLIB_ERR_STAT);
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kSecretsStep),
			              ": stat(%s) failed! error_code[%d]=[%m]", paths.secrets, st.sys_errno());
			return st;
		}
		bool created = false;
		if (Status st = create_secrets(paths, line, &created); !st.ok() || created)
			return st;
	}
	return Status::Fail(KLIB_ERR_OPEN, EEXIST);
}

// ---- The change -------------------------------------------------------------------

// Both files read, changed and replaced under the lock of /etc/rsyncd.conf, which
// guards the secrets file too: no other writer's user is lost to this one's rename,
// and a user change a killed process left half made is settled first (its moves of
// these files would otherwise be passed over as changed since).
Status change_credentials(const CredentialChange &change) {
	kora::SettingsLock lock;
	if (Status st = kora::take_change_file_lock(&lock, SZF_RSYNCD_CONF); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              ": failed to lock %s (0x%04X)", SZF_RSYNCD_CONF,
		              static_cast<unsigned>(st.code()));
		return st;
	}
	return kora::netbkp::apply_change(kora::netbkp::kLivePaths, change);
}

}  // namespace

namespace kora::netbkp {

// Everything between the stop and the start: the lines are checked first, so a
// change that cannot be written whole writes nothing.
Status apply_change(const Paths &paths, const CredentialChange &change) {
	std::string secret_line;
	if (change.op != NETBKP_OP_DELETE) {
		if (Status st = build_secret_line(change, &secret_line); !st.ok())
			return st;
	}
	if (Status st = set_auth_users(paths, change); !st.ok())
		return st;
	if (Status st = ensure_secrets_file_line(paths); !st.ok())
		return st;
	if (change.op == NETBKP_OP_DELETE)
		return delete_secret(paths, change.old_name);
	return set_secret(paths, change, secret_line);
}

bool stop_daemon() { return run_script("stop"); }

void start_daemon() {
	pause_before_start();
	if (!run_script("start"))
		KORA_LOG_TEXT(LOG_ERR, "%s:%d(%s): failed to start S84rsyncd.sh.", KORA_SOURCE_FILE, __LINE__,
		              kFunction);
}

}  // namespace kora::netbkp

extern "C" KORA_EXPORT int KORANetBackupSetServerPasswd(const char *szOldName,
                                                        const char *szNewName,
                                                        const char *szSecret, int iOp) {
	if (!arguments_fit(szOldName, szNewName, szSecret, iOp)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              " : bad parameters");
		return -1;
	}
	// A name the daemon would read as several users, a pattern, a group or another
	// user's password is refused before the daemon is stopped or anything written.
	if (iOp != NETBKP_OP_DELETE && !kora::netbkp::name_is_writable(szNewName)) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              " : the name [%s] cannot be one user of the rsync daemon", szNewName);
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	}
	// A removal writes no new name or secret.
	const bool uses_new = iOp != NETBKP_OP_DELETE;
	CredentialChange change = {
	    szOldName != nullptr ? kora::netbkp::name_in_files(szOldName) : nullptr,
	    uses_new ? kora::netbkp::name_in_files(szNewName) : nullptr,
	    uses_new ? szSecret : nullptr, iOp};
	const bool stopped = kora::netbkp::stop_daemon();
	if (!stopped)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_FUNC_LINE(KORA_SOURCE_FILE, kFunction),
		              ": failed to stop S84rsyncd.sh.");
	Status st = kora::guarded([&] { return change_credentials(change); });
	// The daemon runs again after every change, a failed one included, once it
	// was stopped: network backup must not stay down.
	if (st.ok() || stopped)
		kora::netbkp::start_daemon();
	return st.ok() ? 0 : KORA_FAIL(st);
}
