// user_conf.cpp - configuration step 13 (fUserConf): /etc/korauser.conf written
// afresh, one line "name:privilege:mail" for each listed local user above the guest
// (uid above 1025), in list order. The privilege mask is 11 while the download
// service is enabled ("download_enabled" exactly "yes"), else 3; the mail address is
// the user's key in /etc/mail, or empty.
//
// /etc/mail is read once for all users (a read per user made the step quadratic),
// and every address is what a key read of it would give. The new file is written
// beside the old one by the atomic writer (mode 0644) and put in place only when
// every line was written: a list that cannot be had or a full disk leave the old
// file, and with it every user's privileges and address. The step holds the password
// lock exclusive throughout (migrate/config/account_locks.h). Failures are logged only.
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "core/atomic_file.hpp"
#include "file/key_value_index.hpp"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/lock.h"
#include "kora/user.h"
#include "migrate/config/account_locks.h"
#include "migrate/config/config_steps.h"
#include "report/log.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kUserConf = "/etc/korauser.conf";
constexpr const char *kMail = "/etc/mail";
constexpr mode_t kUserConfMode = 0644;
constexpr int kDownloadPrivilege = 11;
constexpr int kPlainPrivilege = 3;
constexpr int kMailSize = 1024;  // an address that does not fit reads as none
constexpr int kLineSize = 1524;  // a longer line is cut, as it always was

void log_read_failure(int code) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
	              "KLIBFileGetKeyValue failed. koraerr=[0x%04X]", static_cast<unsigned>(code));
}

// The users' privilege mask: 11 when "download_enabled" reads exactly "yes".
int privilege_mask() {
	char value[4] = "";
	int found = KLIBFileGetKeyValue(SZF_KORA_INFO, "download_enabled", value, sizeof(value), 0);
	if (found < 0)
		log_read_failure(KLIBErrorGet());
	return found > 0 && std::string_view(value) == "yes" ? kDownloadPrivilege : kPlainPrivilege;
}

// The local users, freed on every path.
struct LocalUsers {
	KORALOCALUSERINFO *head = nullptr;
	LocalUsers() = default;
	LocalUsers(const LocalUsers &) = delete;
	LocalUsers &operator=(const LocalUsers &) = delete;
	~LocalUsers() { KORALocalUserInfoFree(&head); }
};

// The mail addresses of /etc/mail, read at the first address asked for. A file
// that cannot be read gives every user an empty address (logged once).
class MailAddresses {
 public:
	// The address of `name` into `buf` (kMailSize bytes): "" when there is none.
	void get(const char *name, char *buf) {
		buf[0] = '\0';
		if (!loaded_) {
			loaded_ = true;
			if (kora::Status st = index_.load(kMail); !st.ok()) {
				log_read_failure(st.code());
				readable_ = false;
			}
		}
		int found = 0;
		if (!readable_)
			return;
		if (kora::Status st = index_.get(name, buf, kMailSize, &found); !st.ok()) {
			log_read_failure(st.code());
			buf[0] = '\0';
		}
	}

 private:
	kora::file::KeyValueIndex index_;
	bool loaded_ = false;
	bool readable_ = true;
};

// Writes the line of every listed user above the guest. False (logged) when a
// line cannot be written.
bool write_lines(const KORALOCALUSERINFO *users, int privilege, FILE *out) {
	MailAddresses mail;
	char address[kMailSize];
	char line[kLineSize];
	for (const KORALOCALUSERINFO *user = users; user != nullptr; user = user->pNext) {
		if (user->uid <= 1025)
			continue;
		mail.get(user->szName, address);
		snprintf(line, sizeof(line), "%s:%d:%s", user->szName, privilege, address);
		if (std::fprintf(out, "%s\n", line) < 0) {
			int err = errno;
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "fprintf failed. errno:%d, message:%m", err);
			return false;
		}
	}
	return true;
}

bool write_user_conf() {
	kora::FileAttributes attrs;  // owned by the updater (root)
	attrs.mode = kUserConfMode;
	kora::AtomicFile out;
	if (kora::Status st = out.open(kUserConf, attrs); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "get user uid failed. errno=%d", st.sys_errno());
		return false;
	}
	int privilege = privilege_mask();
	LocalUsers users;
	if (KORALocalUserInfoEnum(&users.head) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "KORALocalUserInfoEnum failed. koraerr=[0x%04X]",
		              static_cast<unsigned>(KLIBErrorGet()));
		return false;  // the old file stays: nothing is known to write
	}
	if (!write_lines(users.head, privilege, out.stream()))
		return false;
	if (kora::Status st = out.commit(); !st.ok()) {
		out.abandon();  // a copy kept after a failed rename: the old file stays the one
		errno = st.sys_errno();
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "write %s failed. errno:%d, message:%m", kUserConf, st.sys_errno());
		return false;
	}
	return true;
}

}  // namespace

int UPDTWriteUserConf(void) {
	kora::updater::AccountLocks locks(KLIB_LOCK_REQ_PW_EX);
	if (locks.held() && write_user_conf())
		return 0;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_PAREN_LINE(kDriverSource),
	              "Create /etc/korauser failed.");
	return -1;
}
