/*
 * c_api_check.c - every public header compiles as C (C11, -pedantic) and links
 * against libkora.so: C callers see only C types and the exported names.
 */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kora/bdb.h"
#include "kora/conf.h"
#include "kora/encoding.h"
#include "kora/error.h"
#include "kora/eventlog.h"
#include "kora/file.h"
#include "kora/group.h"
#include "kora/hash.h"
#include "kora/list.h"
#include "kora/lock.h"
#include "kora/mtd.h"
#include "kora/net.h"
#include "kora/proc.h"
#include "kora/raid.h"
#include "kora/scramble.h"
#include "kora/share.h"
#include "kora/str.h"
#include "kora/unicode.h"
#include "kora/user.h"
#include "kora/wins.h"

/* A cache from C: created private and owned by root, records set and walked, the
 * end of the walk and a planted link reported with their codes. */
static int check_cache(void) {
	const char *path = "/tmp/.db.c_api.0966";
	void *key = NULL, *value = NULL;
	int cb_key = 0, cb_value = 0, walked = 0, failures = 0;
	struct stat st;
	KORABDB *db = KORABDbOpen(path, O_RDWR | O_CREAT, KORA_BDB_DUPLICATES);

	if (db == NULL)
		return 1;
	failures += KORABDbSet(db, "ALICE", 6, "alice:x:1026:100::/home/alice:/bin/sh", 38) != 0;
	failures += KORABDbConfSyncTimeSet(db, 1700000000) != 0;
	failures += KORABDbCursorSetType(db, KORA_BDB_CURSOR_FIRST) != 0;
	while (KORABDbCursorGet(db, KORA_BDB_SKIP_CONTROL, &key, &cb_key, &value, &cb_value) == 0) {
		++walked;
		KORABDbCursorSetType(db, KORA_BDB_CURSOR_NEXT);
	}
	failures += walked != 1 || KLIBErrorGet() != KLIB_ERR_END_OF_ENUM || strcmp(key, "ALICE") != 0;
	KORABDbFree(key);
	KORABDbFree(value);
	failures += KORABDbClose(db) != 0;
	failures += stat(path, &st) != 0 || (st.st_mode & 077) != 0 || st.st_uid != 0;
	failures += symlink(path, "/tmp/.db.c_api.link") != 0;
	failures += KORABDbOpen("/tmp/.db.c_api.link", O_RDWR, 0) != NULL || KLIBErrorGet() != KLIB_ERR_OPEN;
	return failures;
}

/* The account records from C: a user and a group built, a struct passwd packed,
 * the name rules and the salt alphabet. */
static int check_accounts(void) {
	KORAUSER *user = NULL;
	KORAGROUP *group = NULL;
	char *members[] = {"alice", "nobody", NULL};
	struct group unix_group;
	void *line = NULL;
	int cb_line = 0, failures = 0;

	failures += KORAUserAlloc(&user, "alice", "", 1026, 100, "Alice", NULL, "/bin/sh", -1, 0, NULL, 0) != 0;
	failures += user == NULL || KORAUserDBPack((const struct passwd *)user, &line, &cb_line) != 32 ||
	            strcmp(line, "alice:x:1026:100:Alice::/bin/sh") != 0;
	failures += KORAGroupAlloc2(&group, "staff", 65536, members) != 0 || group->rgszMember[1] != NULL;
	failures += KORAGroupToUnixGroup(group, &unix_group) != 0 || unix_group.gr_gid != 65536;
	failures += KORAUserNameIsValid("alice") != 1 || KORAGroupNameIsValid("sixteen-letters!") != 0;
	failures += SDKISaltChar(63) != '/' || user->iType != ACCOUNT_TYPE_LOCAL;
	KORAUserFree(user);
	KORAGroupFree(group);
	KORABDbFree(line);
	return failures;
}

/* The RAID module from C: a path that is no md device is refused with the module's
 * code, and a mirror with one member in sync of two is degraded. */
static int check_raid(void) {
	PKORARAIDINFO info = NULL;
	KORARAIDDISK member = {"/dev/sda1", KORA_RAID_DISK_IN_SYNC, NULL};
	PKORARAIDDISK list = NULL;
	mdu_array_info_t array;
	int status = 0, failures = 0;

	failures += KORARaidInfoGet("/dev/sda", &info) != -1 || KLIBErrorGet() != KORA_RAID_ERR_PATH;
	failures += info != NULL;
	failures += KORARaidDiskListPush(&list, &member) != 0 || list != &member;
	memset(&array, 0, sizeof(array));
	array.level = 1;
	array.raid_disks = 2;
	failures += KORARaidDecideStatus(&array, list, &status) != 0 ||
	            status != KORA_RAID_STATUS_DEGRADED;
	KORARaidInfoFree(NULL);
	return failures;
}

/* The share records and rules from C: a record made, packed and unpacked into a
 * growing record, the kinds of a few names, and a name outside the share rule. */
static int check_shares(void) {
	KORASHARE in;
	KORASHARE *share, *back = NULL;
	void *packed;
	char guest[4], writeable[4];
	int failures = 0;

	memset(&in, 0, sizeof(in));
	in.szName = "usbshare1";
	in.szPath = "/volumeUSB1/usbshare";
	in.fType = SHARE_FTYPE_NO_GUEST;
	share = KORAShareAlloc(&in);
	if (share == NULL)
		return 1;
	packed = KORAShareDBPack(share);
	failures += packed == NULL || KORAShareDBUnPack(packed, &back) != 0 || strcmp(back->szPath, in.szPath) != 0;
	failures += KORAShareDBEnumTypeMatched(back, SHARE_TYPE_USB) != 0 || KORAShareIsESATA("satashare") != 1;
	failures += ShareFTypeSetToConf(back->fType, guest, writeable, 4, 4) != 0 || strcmp(guest, "no") != 0;
	in.szName = "admin$";
	failures += KORAShareAlloc(&in) != NULL || KLIBErrorGet() != KORA_SHARE_ERR_BAD_NAME;
	free(packed);
	KORAShareFree(back);
	KORAShareFree(share);
	return failures;
}

int main(void) {
	char value[32];
	uint32_t parts[4];
	KORANETIFINFO interfaces[2];
	KORALINKAGGR aggr;
	unsigned char hash[KORA_SMB_HASH_SIZE];
	PKLIBSZLIST list = PslKLIBSzListAlloc(16);
	int failures = 0;

	if (list == NULL || KLIBSzListPush(&list, "item") < 0)
		++failures;
	KLIBSzListFree(list);
	if (KLIBFileGetKeyValue("/no/such/file", "key", value, (int)sizeof(value), 0) != -1 ||
	    KLIBErrorGet() == 0)
		++failures;
	if (strcmp(SzBase64EncodeOneLine("abc", 3), "YWJj") != 0)
		++failures;
	if (KORANetSepIP("10.1.2.3", parts) != 4 || parts[3] != 3 || KORANetIsIPAddr("10.1.2.3") != 1 ||
	    KORANetGetInterfaceInfo(interfaces, 2, KORA_NET_KIND_ALL) != 0)
		++failures;
	memset(&aggr, 0, sizeof(aggr));
	if (KORANetLinkAggrGet("bond0", &aggr) != 0 || aggr.iMode != KORA_BOND_MODE_NONE ||
	    aggr.nSlave != 0 || KORANetLinkAggrOptSlaveAdd(&aggr, "eth1") != 0 ||
	    KORANetLinkAggrOptSlaveAdd(&aggr, "eth0") != 0 || strcmp(aggr.rgszSlave[0], "eth0") != 0)
		++failures;
	failures += check_cache();
	failures += check_raid();
	failures += check_accounts();
	failures += check_shares();
	{
		char lm[33], nt[32];
		failures += KORAUserNameKind("CORP\\jdoe") != ACCOUNT_TYPE_DOMAIN || KORAUserGetFreeUid(NULL) != -1;
		failures += KORAUserGetSmbPasswd("admin", lm, 33, nt, 32) != -1 || KLIBErrorGet() != KLIB_ERR_BAD_PARAMETER;
	}
	failures += KORALogSet1(4, 1, 1, NULL, NULL, NULL, NULL) != -1 ||
	            KORALogSet1(3, 1, 0x11100800, "mail", NULL, NULL, NULL) != 0;
	failures += KORAEncodingSmbMD4Hash("password", hash, (int)sizeof(hash)) != 0 || hash[0] != 0x88;
	if (sizeof(FISDIRENTRY) != 256 || sizeof(FISUPDATEENTRY) != 28 || sizeof(MTDPARTSIZE) != 8 ||
	    KORAMTDIsMSysFlash() != 0)
		++failures;
	printf("%d passed, %d failed\n", failures == 0 ? 1 : 0, failures);
	return failures != 0;
}
