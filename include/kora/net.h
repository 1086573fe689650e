/*
 * net.h - the appliance's network interfaces: which are up (with their hardware
 * and IPv4 addresses), how fast and in which duplex a link runs, its MTU; setting
 * an interface's MTU live and in the main settings file; testing and splitting
 * IPv4 address text.
 *
 * Everything goes through the kernel's interface controls on an AF_INET datagram
 * socket and through /proc/net/dev. A failure returns -1 (or the value a function
 * names) and leaves a code in the library error state (kora/error.h): 0x0D00 a bad
 * argument, 0x0900 /proc/net/dev or the control socket cannot be opened, 0x0A00
 * /proc/net/dev cannot be read, 0x8000 an interface control failed (the errno is in
 * the syslog line), 0x1000 text that is not an IPv4 address; the settings writer's
 * and the lock's own codes pass through from the MTU setters.
 *
 * Interface names: the kernel holds at most 15 characters. A name of more than 16
 * characters is refused; a name of exactly 16 is cut to its first 15, which is
 * also all the kernel would read of it.
 *
 * Not thread-safe: the lister refills one process-wide name table on every call
 * (the system is single-threaded).
 *
 * Link aggregation (KORANetLinkAggr...): the state of a bond as the kernel shows it
 * (/sys/class/net/<bond>/bonding/slaves and .../mode, /proc/net/bonding/<bond>),
 * and a requested bond put in place by rewriting the interface files
 * /etc/sysconfig/network-scripts/ifcfg-<name> between "/etc/rc.network stop" and
 * "/etc/rc.network start". Codes of its own: 0xBB00 a slave named twice, 0xBC00 no
 * status file of an 802.3ad bond, 0xBD00 eight slaves already.
 */
#ifndef KORA_NET_H
#define KORA_NET_H

#include <stdint.h>

#include "kora/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Interface names, as /proc/net/dev shows them: 15 characters and a NUL. */
#define KORA_NET_NAME_SIZE 16
/* The longest name argument accepted (see above). */
#define KORA_NET_NAME_MAX  16

/*
 * The lister's name table: how many names of /proc/net/dev one call looks at.
 * Lines beyond the 64th are ignored (the appliance has a handful of interfaces;
 * the callers in this system ask for at most 8).
 */
#define KORA_NET_NAME_TABLE_SIZE 64

/* Kinds of the lister: each hides interfaces that carry one of its flags. */
#define KORA_NET_KIND_NO_MASTER 1 /* loopback, point-to-point, bond masters hidden */
#define KORA_NET_KIND_NO_SLAVE  2 /* loopback, point-to-point, bond slaves hidden */
#define KORA_NET_KIND_ALL       3 /* loopback, point-to-point hidden (also any kind
                                     but 0, 1, 2 and 4; 0 and 4 are refused) */

/* iLink of a running interface (IFF_RUNNING set); else 0. */
#define KORA_NET_LINK_RUNNING 2

/* One interface: an element of a caller-owned array. */
typedef struct _tag_KORANETIFINFO_ {
	char szName[KORA_NET_NAME_SIZE]; /* name as /proc/net/dev shows it, NUL-terminated */
	unsigned char rgbMac[6];         /* hardware address (SIOCGIFHWADDR) */
	char szIp[70];                   /* IPv4 address in dotted text (SIOCGIFADDR) */
	int32_t iLink;                   /* KORA_NET_LINK_RUNNING or 0 */
	int32_t iFlags;                  /* SIOCGIFFLAGS, the 16-bit value sign-extended */
} KORANETIFINFO, *PKORANETIFINFO;

/* Link information: a caller-owned record. */
typedef struct _tag_KORAETHINFO_ {
	int32_t iSpeed;  /* 10, 100 or 1000 Mb/s, else -1 */
	int32_t iDuplex; /* 0 half, 1 full, else -1 */
	int32_t iMtu;    /* the current MTU, -1 when it cannot be read */
} KORAETHINFO, *PKORAETHINFO;

/*
 * Lists the interfaces that are up and not hidden by iKind, in /proc/net/dev order,
 * at most iMax of them, into pInfo[0..iMax-1] sorted by name (strcmp). Of each
 * listed entry szName, iFlags and iLink are always written; rgbMac and szIp only
 * when their control succeeds, else they keep the caller's bytes (an interface
 * without an IPv4 address keeps szIp as it was). A NULL pInfo only counts. An
 * interface whose flags cannot be read is skipped. Returns the number listed
 * (iMax 0 gives 0). -1 with 0x0D00 for a negative iMax or kind 0 or 4; 0x0900 or
 * 0x0A00 when /proc/net/dev cannot be opened or read, 0x0900 when no socket opens.
 */
int KORANetGetInterfaceInfo(PKORANETIFINFO pInfo, int iMax, int iKind);

/*
 * Fills pInfo for interface szName: iSpeed and iDuplex from the ethtool control
 * (ETHTOOL_GSET), iMtu from KORANetGetMTUSetting. A driver without the ethtool
 * control (EOPNOTSUPP) leaves iSpeed and iDuplex as the caller set them. Returns 0;
 * -1 with 0x0D00 (NULL argument, name over 16 characters), 0x0900 (no socket),
 * 0x8000 (the ethtool control failed otherwise, or the MTU could not be read:
 * iMtu is then -1).
 */
int KORANetGetEthInfo(PKORAETHINFO pInfo, const char *szName);

/*
 * The IPv4 address and netmask of interface szName (SIOCGIFADDR, then
 * SIOCGIFNETMASK), each stored in network order. Returns 1; 0 with a code when the
 * socket or a control fails (0x0900 no socket, 0x8000 a control; *pAddr may then
 * hold the address already), 0 with 0x0D00 for a NULL argument or a name longer
 * than 16 characters. An interface without an IPv4 address gives 0.
 */
int KORANetGetIPv4AddrMask(const char *szName, uint32_t *pAddr, uint32_t *pMask);

/*
 * The current MTU of szName (SIOCGIFMTU); 0 with 0x8000 when the control fails
 * (no such interface, for one). -1 with 0x0D00 for a NULL name or one over 16
 * characters (logged "interface name is too long"), -1 with 0x0900 when no socket
 * can be opened.
 */
int KORANetGetMTUSetting(const char *szName);

/*
 * Sets the live MTU of szName to szMtu (decimal text, read as atoi reads it) with
 * SIOCSIFMTU. Returns 0; -1 with 0x0D00 (NULL argument, name over 16 characters),
 * 0x0900 (no socket) or 0x8000 (the kernel refused, for example an MTU the driver
 * does not take).
 */
int KORANetSetMTUEth(const char *szMtu, const char *szName);

/*
 * Stores szMtu as the key "<name>_mtu" of /etc/korainfo.conf, under LOCK_KORAINFO
 * (exclusive, 5-second timeout). The key is formed in 12 bytes: a name of up to 7
 * characters gives the whole key, a longer one its first 11 characters
 * ("eth0.1000" gives "eth0.1000_m"). Returns 0; -1 with 0x0D00 (NULL argument), the
 * lock's code (nothing written), the settings writer's code, or 0x0500 when the
 * lock cannot be released.
 */
int KORANetConfSetMTUValue(const char *szMtu, const char *szName);

/*
 * Sets the MTU of szName: on a link that runs at 1000 Mb/s live
 * (KORANetSetMTUEth) followed by a 5-second pause, whatever the live change gave;
 * then, on every link, stored (KORANetConfSetMTUValue). When the link information
 * cannot be read the link counts as 100 Mb/s; a driver without the ethtool control
 * counts as speed 0. Returns 0 when every step succeeded; -1 when the link
 * information, the live change or the store failed (the store is tried all the
 * same; the code is that of the last failure).
 */
int KORANetSetMTUValue(const char *szMtu, const char *szName);

/*
 * Splits IPv4 text into rguPart[0..3]: up to 31 characters are looked at; each
 * number is read as strtol reads it in base 0 (decimal, "0x" hexadecimal, leading-0
 * octal; leading blanks and a sign accepted; no digits reads as 0) and stored as an
 * unsigned 32-bit part. Returns 4 when four numbers separated by dots make the whole
 * text; otherwise the number of parts stored before the fault (0 to 3), with 0x1000
 * stored. -1 with 0x0D00 for a NULL argument.
 */
int KORANetSepIP(const char *szIP, uint32_t *rguPart);

/*
 * 1 when szIP is an acceptable host address: four parts, the first (signed) in
 * 1..223 but not 127, the second and third at most 255, the fourth at most 254.
 * Else 0 with 0x1000 stored (also for NULL). Success leaves the error state alone.
 */
int KORANetIsIPAddr(const char *szIP);

/* ---- Link aggregation ------------------------------------------------------------ */

/* Library codes of the link aggregation functions. */
#define KORA_NET_ERR_SLAVE_PRESENT  0xBB00 /* the slave is in the record already */
#define KORA_NET_ERR_NO_BOND_STATUS 0xBC00 /* the bond's /proc/net/bonding file is absent */
#define KORA_NET_ERR_SLAVES_FULL    0xBD00 /* the record holds 8 slaves already */

/* Bonding modes (iMode). */
#define KORA_BOND_MODE_NONE          0 /* no bond, or a mode not supported */
#define KORA_BOND_MODE_8023AD        1 /* "802.3ad 4" */
#define KORA_BOND_MODE_BALANCE_ALB   2 /* "balance-alb 6" */
#define KORA_BOND_MODE_ACTIVE_BACKUP 3 /* "active-backup 1" */

/* The most slaves a bond has. */
#define KORA_BOND_MAX_SLAVES 8

/*
 * One bond: a caller-owned record. Records are compared byte for byte as a whole,
 * so build every one zero-filled (the reader zero-fills what it fills).
 */
typedef struct _tag_KORALINKAGGR_ {
	char szName[KORA_NET_NAME_SIZE];  /* bond interface name ("bond0"), 15 characters at most */
	int32_t iMode;                    /* KORA_BOND_MODE_* */
	int32_t fNoPartner;               /* 802.3ad only: 1 when no link partner answered */
	int32_t nSlave;                   /* slaves in rgszSlave, 0 to 8 */
	char rgszSlave[KORA_BOND_MAX_SLAVES][KORA_NET_NAME_SIZE]; /* first nSlave in strcmp
	                                                          order, the rest zero */
} KORALINKAGGR, *PKORALINKAGGR;

/*
 * Reads bond szBond into pAggr (zero-filled first, szName set): its slaves from
 * /sys/class/net/<bond>/bonding/slaves, sorted; its mode from .../bonding/mode
 * (a mode outside the three supported reads as 0, logged "Non-supported bonding
 * mode [...]", with the slaves filled); for 802.3ad, fNoPartner from the
 * "\tPartner Mac Address: " line of /proc/net/bonding/<bond> (1 when the line is
 * missing, empty or all zeros; 1 with 0xBC00 stored, and success, when that file
 * is absent). No such bond (no slaves file, or no slave in it): 0 with mode 0 and
 * no slaves. Returns 0; -1 with 0x0D00 (NULL argument, a name of 16 characters or
 * more), 0x0900 or 0x0A00 (a kernel file that exists but cannot be opened or read;
 * a missing or empty mode file of a bond with slaves), 0xBB00 or 0xBD00 (a slave
 * listed twice, a ninth slave), 0x0200.
 */
int KORANetLinkAggrGet(const char *szBond, PKORALINKAGGR pAggr);

/*
 * Applies the requested bond pAggr: nothing when it equals (byte for byte) the bond
 * as read now; otherwise the network is stopped, the bond as it runs is dissolved
 * (when it has slaves), the request is put in place (iMode 0: the bond dissolved,
 * with the slaves the kernel lists when the request names none; 1 to 3: created
 * from its slaves, the first one's address settings moving to the bond), and the
 * network is started again. Changes take turns from the read of the running bond
 * until the network runs again, on the lock /etc/sysconfig/network-scripts.lock
 * (root's alone; 0x0300 for a caller that is not root, 0x0400 after 30 seconds).
 * The whole request is checked before anything runs: -1
 * with 0x0D00 for a NULL record, a name that is empty or no interface name (1 to 15
 * of the characters A-Z a-z 0-9 . _ - :, not "." or ".."), a mode outside 0 to 3,
 * fewer than two slaves (or none to dissolve), more than 8, a slave name that is
 * no interface name, names the bond or is given twice. Returns 0 when the request
 * is in place; -1 when a step failed (0x0200, 0x2A00 a command failed, or the
 * settings writer's code): the interface files that the failed step had changed
 * are put back from the copies this call made, and the network is started again.
 */
int KORANetLinkAggrSet(const KORALINKAGGR *pAggr);

/*
 * Adds slave szSlave (cut to 15 characters) to pAggr in its sorted place. Returns
 * 0; -1 with 0x0D00 (NULL argument, empty name, nSlave outside 0 to 8), 0xBD00
 * (8 slaves already), 0xBB00 (the name is there already). The record is unchanged
 * on failure.
 */
int KORANetLinkAggrOptSlaveAdd(PKORALINKAGGR pAggr, const char *szSlave);

/*
 * Pushes the slave names of bond pAggr->szName, as the first line of
 * /sys/class/net/<bond>/bonding/slaves lists them (split at blanks, tabs and
 * newlines), onto *ppList (which may move). Returns the number pushed; -1 with
 * 0x0D00 (NULL argument, a bond name of 16 characters or more), 0x0900 (no such
 * file: no such bond), 0x0A00, or the list's code.
 */
int KORANetLinkAggrPhyGet(const KORALINKAGGR *pAggr, PKLIBSZLIST *ppList);

#ifdef __cplusplus
}
#endif
#endif /* KORA_NET_H */
