// secret_files.cpp - the settings and account files that hold passwords or other
// secrets, and the owner and mode every writer of this area gives a file: a new
// file's mode is ours (never the caller's umask), and a file holding secrets is
// kept unreadable to others whatever mode an older build or a caller's umask left.
#include <sys/stat.h>

#include <cstring>

#include "file/file_internal.hpp"
#include "kora/backup.h"
#include "kora/netbkp.h"
#include "kora/user.h"

namespace kora::file {

namespace {

// The files and what makes them secret.
const char *const kSecretFiles[] = {
    SZF_KORA_INFO,        // the SMTP password "eventpass", the download services' passwords
    SZF_USER_SHADOW,      // the account password hashes
    SZF_USER_SMBPASSWD,   // the file-sharing password hashes
    SZF_RSYNCD_SECRETS,   // the network-backup secrets
    SZF_NETBKP_CONF,      // every backup server's password
};

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kNewSecretFileMode = 0600;
// What a file holding secrets never keeps: any access for others, write for group.
constexpr mode_t kNotForOthers = S_IRWXO | S_IWGRP;

}  // namespace

bool holds_secrets(const char *path) noexcept {
	for (const char *secret : kSecretFiles)
		if (std::strcmp(path, secret) == 0)
			return true;
	return false;
}

mode_t new_file_mode(const char *path) noexcept {
	return holds_secrets(path) ? kNewSecretFileMode : kNewFileMode;
}

FileAttributes rewrite_attributes(const char *path, const struct stat &st) noexcept {
	FileAttributes attrs = FileAttributes::like(st);
	if (holds_secrets(path))
		attrs.mode &= ~kNotForOthers;
	return attrs;
}

Status keep_secrets_from_others(const char *path, int fd, const struct stat &st) noexcept {
	if (!holds_secrets(path) || (st.st_mode & kNotForOthers) == 0)
		return Status::Ok();
	if (::fchmod(fd, st.st_mode & 07777 & ~kNotForOthers) == 0)
		return Status::Ok();
	Status st_mode = Status::FromErrno(KLIB_ERR_WRITE);
	KORA_LOG_FAILURE(st_mode, "take the others' bits from", path);
	return st_mode;
}

}  // namespace kora::file
