/*
 * ddns.h - the DDNS settings: one section of /etc/ddns.conf (an entry of the DDNS
 * service, which keeps the file) read into a record. The notification mail adds
 * the host name of the selected entry to the web addresses it lists.
 */
#ifndef KORA_DDNS_H
#define KORA_DDNS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The DDNS service's settings file: one section an entry, with the keys "hostname",
 * "username" and "passwd". Only read here. */
#define SZF_DDNS_CONF "/etc/ddns.conf"

/* One DDNS entry (caller-owned, zeroed by the caller; 400 bytes). Values are copied
 * verbatim and cut to their array less the NUL. */
typedef struct _tag_KORADDNSCONFIG_ {
	char szName[16];      /* the section name, cut to 15 characters */
	char szHostname[128]; /* "hostname", cut to 127 characters */
	char szUsername[128]; /* "username" */
	char szPasswd[128];   /* "passwd" */
} KORADDNSCONFIG, *PKORADDNSCONFIG;

/*
 * Reads section szName of /etc/ddns.conf into *pConfig.
 * Returns 1 when the section exists and holds all three keys (every field filled);
 * 0 with 0x2000 when the section does not exist or holds no key (the record left
 * untouched); -1 with 0x2000 when one of the three keys is missing (szName and the
 * fields of the keys present are filled all the same); -1 with 0x0D00 for a NULL
 * argument, 0x0900 when the file cannot be opened (a missing file too), 0x0A00 when
 * it cannot be read, 0x0200 when memory runs out. Failures are logged to syslog.
 */
int KORADDNSConfigGet(const char *szName, PKORADDNSCONFIG pConfig);

#ifdef __cplusplus
}
#endif
#endif /* KORA_DDNS_H */
