/*
 * update_state.h - the update engine's process-wide state: the update state record
 * and the driver's own globals, read by name by the stages. The run context
 * (context/run_context.h) shows them and keeps no copies; what the run did to the flash
 * is in its flash record.
 */
#ifndef KORA_UPDATER_UPDATE_STATE_H
#define KORA_UPDATER_UPDATE_STATE_H

#include <stdint.h>

/* One update run's flags and counters; all zero at start. Flags hold 0 or 1. */
typedef struct _tag_UPDATESTATE_ {
	int iPhotoDbSteps;          /* bit 0: photo table changes; bit 1: video tables */
	int fDropMediaDb;           /* drop the media database */
	int fDumpDatabases;         /* dump and restore the service databases */
	int nPartitions;            /* partition count of the chosen layout: 6 or 8 */
	/* post-flash configuration steps, in the order of the migration table */
	int fRemoveRcAtalk;         /* remove /usr/kora/etc/rc.atalk */
	int fRemovePapdConf;        /* remove /usr/kora/etc/papd.conf */
	int fFtpAccounts;           /* the "ftp" and "anonymous" system accounts */
	int fRemoveProfile;         /* remove /etc/profile */
	int fRemoveJumboFrame;      /* remove the jumbo frame start script */
	int fWriteableMigration;    /* carry /writeable over (legacy models) */
	int fMtuValueJumbo;         /* convert MTUValue 4074 and 9000 */
	int fMtuValueToEth0;        /* carry MTUValue over to eth0_mtu */
	int fPasswdHomes;           /* rewrite the home directories in /etc/passwd */
	int fUserConf;              /* rewrite /etc/korauser.conf */
	int fMailUsers;             /* the mail service accounts */
	int fBondMtu;               /* carry eth0_mtu over to bond0_mtu */
	int fFtpWriteOnly;          /* convert the "ftp write only" share option */
	int fBondModeAlb;           /* bond0 from adaptive load balancing to active-backup */
	int fAutoBlock;             /* FTP deny list into the auto-block list */
	int fSqueezeCenterLinks;    /* repair the media package's message links */
	int fRemoveEventTest;       /* remove the eventtest key */
	int fRestrictPerms;         /* take the rights of others from the password files */
	int fGroupUpdate;           /* option -g: group update */
	uint64_t ullProgressDone;   /* bytes written and verified so far */
	uint64_t ullProgressTotal;  /* bytes to write and verify in all */
	/* pre-flash and photo migration steps */
	int fFtpPassiveRange;
	int fRsyncConf;
	int fRsyncSecrets;
	int fSmmspGroup;
	int fUsbBackup;
	int fPhotoEaDir;
	int fNetBackupSets;
	int fCodePages;
	int fVinto;                 /* the small-flash layout was chosen */
	int fRepairFisDir;          /* repair the FIS directory before the pre-flash steps */
	int fInstallRamdisk;        /* running from the installation ramdisk (no /initrd) */
} UPDATESTATE;

extern UPDATESTATE gUpdateState;
extern char gszVolume[32];          /* data volume, "/volume1" until -v */
extern char gszUpdateDir[256];      /* package directory (absolute after chdir) */
extern char gszDevMtdPartition[10]; /* MTD device of the FIS directory */
extern int gUseMtdDriverBuffer;     /* use the kernel's flash driver buffer (initially 1) */

#endif /* KORA_UPDATER_UPDATE_STATE_H */
