// user_set_afp.cpp - the guest's AFP switch: when the account "guest" is set, the
// "-uamlist" line of the AFP service's settings offers the guest module while the
// guest has no password, and the no-guest module while it has one.
//
// The file is edited as a copy beside it that is then renamed over it. A copy that
// /bin/cp did not finish (it exits non-zero, as on a full disk) is removed and the
// file left as it is: renamed in, it would cut the service's settings short. The
// copy gets the file's owner and mode before it is renamed in, whatever umask cp
// made it with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/boundary.hpp"
#include "core/fd.hpp"
#include "file/file_internal.hpp"
#include "proc/proc_internal.hpp"
#include "userset/userset_internal.hpp"

namespace kora::userset {

namespace {

constexpr char kAfpdConf[] = "/usr/kora/etc/afpd.conf";
constexpr char kAfpdCopy[] = "/usr/kora/etc/afpd.conf.tmp";
constexpr char kGuestModule[] = "uams_guest.so";
constexpr char kNoGuestModule[] = "uams_noguest.so";

void remove_copy() noexcept { (void)unlink(kAfpdCopy); }

// Gives the copy the owner and mode of the file it will replace: cp made it with the
// caller's umask taken off.
Status keep_owner_and_mode() noexcept {
	struct stat original{};
	UniqueFd copy(open(kAfpdCopy, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
	if (stat(kAfpdConf, &original) != 0 || !copy || fchown(copy.get(), original.st_uid, original.st_gid) != 0 ||
	    fchmod(copy.get(), original.st_mode & 07777) != 0) {
		const Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "give the owner and mode of afpd.conf to", kAfpdCopy);
		return st;
	}
	return Status::Ok();
}

Status copy_settings() {
	int exit_status = -1;
	if (!proc::run_program("/bin/cp", "-Rf", kAfpdConf, kAfpdCopy, nullptr, &exit_status).ok() || exit_status != 0) {
		KORA_LOG_ERR("/bin/cp -Rf %s %s failed!", kAfpdConf, kAfpdCopy);
		remove_copy();
		return Status::Fail(KLIB_ERR_COMMAND);
	}
	Status st = keep_owner_and_mode();
	if (!st.ok())
		remove_copy();
	return st;
}

// Whether the copy holds a "-uamlist" line; a read failure counts as none.
bool has_module_list() noexcept {
	char line[512];
	int length = 0;
	return file::get_line(kAfpdCopy, "-uamlist", line, sizeof line, 0, &length).ok() && length > 0;
}

// The module named in the copy switched, then the copy moved over the file.
Status switch_modules(bool has_password) {
	const char *from = has_password ? kGuestModule : kNoGuestModule;
	const char *to = has_password ? kNoGuestModule : kGuestModule;
	int replaced = 0;  // none is no failure: the copy then stays as it is
	if (const Status st = guarded([&] { return file::replace_sub_str(kAfpdCopy, from, to, &replaced); }); !st.ok()) {
		remove_copy();
		return st;
	}
	if (std::rename(kAfpdCopy, kAfpdConf) != 0) {
		const Status st = Status::FromErrno(KLIB_ERR_RENAME);
		remove_copy();
		return st;
	}
	return Status::Ok();
}

Status switch_guest(const KORAUSER &guest) {
	if (access(kAfpdConf, F_OK) != 0) {
		KORA_LOG_ERR("%s not found!", kAfpdConf);
		return Status::Fail(KLIB_ERR_NO_SUCH_FILE);
	}
	if (Status st = copy_settings(); !st.ok())
		return st;
	if (!has_module_list()) {
		remove_copy();
		return Status::Ok();
	}
	const bool has_password = guest.szPasswd != nullptr && guest.szPasswd[0] != '\0';
	return switch_modules(has_password);
}

}  // namespace

Status set_guest_afp(const KORAUSER &guest) {
	Status st = switch_guest(guest);
	if (!st.ok())
		KORA_LOG_ERR("SDKISetGuestAfpd failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace kora::userset
