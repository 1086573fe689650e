// restrict_perms.cpp - configuration step 21 (fRestrictPerms, raised by no build):
// others lose every right to the file-sharing password file and /etc/shadow.
// Results are not looked at.
#include <sys/stat.h>

#include <initializer_list>

#include "migrate/config/config_steps.h"

int UPDTRestrictPasswordFiles(void) {
	for (const char *path : {"/usr/kora/etc/private/smbpasswd", "/etc/shadow"}) {
		struct stat st;
		if (stat(path, &st) == 0)
			(void)chmod(path, (st.st_mode & 07777) & ~static_cast<mode_t>(07));
	}
	return 0;
}
