// passwd_homes.cpp - configuration step 12 (fPasswdHomes): /etc/passwd written
// afresh from the password database, every regular account (uid 1024, or above
// 1025) with its home folder under /var/services/homes, domain accounts (a name with
// a backslash) left out, every other entry as it was, in database order.
//
// The rewrite holds the password lock exclusive, as every writer of the account
// files does: a setter's dump meanwhile would be lost under the new file, or find the
// temporary file, and an account change a killed process left half made is finished
// or undone before the database is read. The new file goes in through the atomic writer (mode 0644, synced,
// renamed over the old one, the directory synced). The walk of the database ends only at its
// end (ENOENT, and no read error behind it): an entry larger than the buffer
// (ERANGE) grows it and is read again, and any other error drops the new file, so
// a short /etc/passwd never replaces the whole one. Failures are logged only;
// /etc/passwd then stays as it was.
#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "kora/error.h"
#include "kora/lock.h"
#include "migrate/config/account_locks.h"
#include "migrate/config/account_lookup.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kPasswd = "/etc/passwd";
constexpr const char *kHomes = "/var/services/homes";
constexpr mode_t kPasswdMode = 0644;

// Logs "<what> failed. errno:N, message:<text>" with the step's prefix.
void log_errno(const char *what, int err) {
	errno = err;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource), "%s failed. errno:%d, message:%m",
	              what, err);
}

// The regular accounts: uid 1024 (admin) and every uid above the guest's 1025.
bool gets_home(uid_t uid) { return uid == 1024 || uid > 1025; }

// Writes one entry of the walk, its home folder replaced when it gets one. 0, or
// the errno of the failed write.
int write_entry(struct passwd pw, FILE *out) {
	std::string home;
	if (gets_home(pw.pw_uid)) {
		home = std::string(kHomes) + "/" + pw.pw_name;
		pw.pw_dir = home.data();
	}
	errno = 0;
	if (putpwent(&pw, out) != 0)
		return errno != 0 ? errno : EIO;
	return 0;
}

// Whether getpwent_r's ENOENT is the end of the database: the files module also
// answers ENOENT when reading the file failed, and then leaves the read's errno
// (EIO ...); at the real end errno is untouched (0) or ENOENT.
bool is_walk_end(int err) { return err == 0 || err == ENOENT; }

// Ends the walk whatever way it ends.
struct PasswdWalk {
	PasswdWalk() { setpwent(); }
	~PasswdWalk() { endpwent(); }
	PasswdWalk(const PasswdWalk &) = delete;
	PasswdWalk &operator=(const PasswdWalk &) = delete;
};

// Writes every entry of the password database to `out`. True at the database's
// end; false (logged) when an entry cannot be read or written.
bool write_entries(FILE *out) {
	PasswdWalk walk;
	std::vector<char> buffer(4096);
	struct passwd pw {};
	for (;;) {
		struct passwd *entry = nullptr;
		errno = 0;
		int rc = getpwent_r(&pw, buffer.data(), buffer.size(), &entry);
		if (rc == ERANGE && buffer.size() < kora::updater::kMaxAccountEntry) {
			buffer.resize(buffer.size() * 2);  // the same entry comes again
			continue;
		}
		if (rc == ENOENT && is_walk_end(errno))
			return true;
		if (rc != 0 || entry == nullptr) {
			int err = rc == ENOENT ? errno : rc;
			log_errno("getpwent_r", err != 0 ? err : EIO);
			return false;
		}
		if (std::strchr(entry->pw_name, '\\') != nullptr)
			continue;  // a domain account
		if (int err = write_entry(*entry, out); err != 0) {
			log_errno("putpwent", err);
			return false;
		}
	}
}

bool rewrite_passwd() {
	kora::FileAttributes attrs;  // owned by the updater (root), as the file always was
	attrs.mode = kPasswdMode;
	kora::AtomicFile out;
	if (kora::Status st = out.open(kPasswd, attrs); !st.ok()) {
		log_errno("mkstemp passwd tmpfile", st.sys_errno());
		return false;
	}
	if (!write_entries(out.stream()))
		return false;  // the new file goes with `out`
	if (std::fflush(out.stream()) != 0) {
		log_errno("fflush", errno);
		return false;
	}
	kora::Status st = out.commit();
	if (st.code() == KLIB_ERR_RENAME) {
		log_errno("rename passwd", st.sys_errno());
		out.abandon();
	} else if (!st.ok()) {
		log_errno("fsync", st.sys_errno());  // the writer's own message names the call
	}
	return st.ok();
}

// The rewrite under the password lock; false (logged) when the lock is not had.
bool rewrite_passwd_locked() {
	kora::updater::AccountLocks locks(KLIB_LOCK_REQ_PW_EX);
	return locks.held() && rewrite_passwd();
}

}  // namespace

int UPDTRewritePasswdHomes(void) {
	if (rewrite_passwd_locked())
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource),
	              "Rewrite /etc/passwd user home failed.");
	return -1;
}
