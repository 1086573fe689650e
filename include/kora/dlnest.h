/*
 * dlnest.h - the download service's settings: the download_* keys of the main
 * settings file /etc/korainfo.conf, written from one record, and the signal that
 * tells the download scheduler (process id in /var/run/scheduler.pid) to reload
 * them or that accounts changed.
 */
#ifndef KORA_DLNEST_H
#define KORA_DLNEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The scheduler's pid file: its process id as decimal text. */
#define SZF_DLNEST_SCHEDULER_PID "/var/run/scheduler.pid"

/* Values of iBtEncrypt. */
#define DLNEST_BTENCRYPT_DISABLE 0
#define DLNEST_BTENCRYPT_AUTO    1
#define DLNEST_BTENCRYPT_ALWAYS  2

/*
 * The settings record (caller-owned), in memory order; each field feeds the key
 * named beside it. Flags are written "yes" (non-zero) or "no", numbers with "%i".
 * A character field is read up to its array's end: it needs no NUL when it fills
 * the array.
 */
typedef struct _tag_KORADLNESTINFO_ {
	int blEnabled;                       /* download_enabled */
	char szWhen[12];                     /* download_when */
	int iOrder;                          /* download_order: 1 "user", else "request" */
	int iUlRate;                         /* download_ul_rate */
	int iDlRate;                         /* download_dl_rate */
	int iStartPort;                      /* download_start_port */
	int iEndPort;                        /* download_end_port */
	int blPortMapEnabled;                /* download_port_map_enabled */
	int iSeedingRatio;                   /* download_seeding_ratio */
	int iSeedingInterval;                /* download_seeding_interval */
	int blEnableDht;                     /* download_enable_dht */
	int iDhtPort;                        /* download_dhtport */
	int iBtMaxPeers;                     /* download_btmaxpeers */
	int iBtEncrypt;                      /* download_btencrypt: 0 "disable", 1 "auto", 2 "always" */
	int iMaxTasks;                       /* download_maxtasks */
	int blEnableAmule;                   /* download_enable_amule */
	int iAmuleUlRate;                    /* download_amule_ul_rate */
	int iAmuleDlRate;                    /* download_amule_dl_rate */
	int iAmuleTcpPort;                   /* download_amule_tcp_port */
	int iAmuleUdpPort;                   /* download_amule_udp_port */
	int iAmuleMaxConn;                   /* download_amule_max_conn */
	int iAmuleAutoConnect;               /* download_amule_auto_connect */
	int iAmuleEnableObfuscation;         /* download_amule_enable_obfuscation */
	int iAmuleOutgoingObfuscation;       /* download_amule_outgoing_obfuscation */
	int iAmuleOnlyObfuscation;           /* download_amule_only_obfuscation */
	int iAmuleAutoUpdateServer;          /* download_amule_auto_update_server */
	int blFtpMaxEnable;                  /* download_ftpmax_enable */
	int iFtpMax;                         /* download_ftpmax */
	int iEmailNotification;              /* download_email_notification */
	char szRapidshareUser[64];           /* download_rapidshare_user */
	char szRapidsharePassword[32];       /* download_rapidshare_password */
	char szNzbServer[64];                /* download_nzb_server */
	uint16_t uNzbPort;                   /* download_nzb_port */
	int blNzbAuth;                       /* download_nzb_auth */
	char szNzbUser[64];                  /* download_nzb_user */
	char szNzbPassword[32];              /* download_nzb_password */
	int iNzbNumConn;                     /* download_nzb_numconn */
} KORADLNESTINFO, *PKORADLNESTINFO;

/*
 * Writes the 37 download_* keys of pInfo into /etc/korainfo.conf, one safe rewrite
 * each (format "%s=\"%s\"\n"), under LOCK_KORAINFO held exclusive (up to 5 seconds),
 * then sends SIGHUP to the scheduler. Returns 0 when every key was written (also
 * when the signal failed; that is logged); -1 with 0x0D00 for NULL or a character
 * field holding LF or CR (nothing written, the lock not taken); -1 with the lock's
 * code; -1 with 0x0D00 when iBtEncrypt is not 0 to 2 and with the writer's code when
 * a key cannot be written: the keys before it stay written and the scheduler is
 * not signalled; -1 with 0x0500 when the lock cannot be released.
 */
int KORADlnestInfoSet(const KORADLNESTINFO *pInfo);

/*
 * Sends iSignal to the process whose id stands in /var/run/scheduler.pid. Returns
 * 0 when it was sent, and when there is nobody to signal: no pid file, an id of 0
 * or less (or text that is no number), a process that no longer exists. -1 with
 * 0x0900 (the pid file cannot be opened), 0x0A00 (it cannot be read or is empty),
 * 0x8000 (kill failed otherwise, e.g. a signal number that does not exist).
 */
int KORADlnestSchedulerSignal(int iSignal);

#ifdef __cplusplus
}
#endif
#endif /* KORA_DLNEST_H */
