/*
 * mail.h - notification mail: a mail template named by its tag, filled with the
 * caller's tags and the built-in ones (company and host name, the appliance's
 * addresses and web addresses, date, time), composed and handed to the platform's
 * mail library from a forked child process; and the request records that library
 * takes.
 *
 * The mail settings are the event* keys of /etc/korainfo.conf; the templates are
 * /usr/kora/koraman/webman/texts/<language>/mails, one section a mail, the section
 * header holding the tag ([AutoBlockAdd]), one "Subject:" line and the body. Tags
 * are words of the form %NAME%, each replaced everywhere in the section.
 */
#ifndef KORA_MAIL_H
#define KORA_MAIL_H

#include "kora/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mail library, loaded at run time in the child that sends. */
#define SZF_MAIL_SMTP_LIBRARY "/lib/libkorasmtp.so"
/* The templates: this, the language ("maillang", default "enu") and "/mails". */
#define SZD_MAIL_TEMPLATES "/usr/kora/koraman/webman/texts/"
/* The extra header lines of every mail. */
#define SZ_MAIL_EXTRA_HEADER \
	"Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n"
/* The event code of a failed notification mail (system log, level 3). */
#define KORA_EVENT_MAIL_FAILED 0x11100800

/* The mail settings (caller-owned record; the strings are heap copies that
 * KORAMailConfFree releases). */
typedef struct _tag_KORAMAILCONF_ {
	char *szServer; /* "eventsmtp": the SMTP server */
	int iPort;      /* "eventport": 25 when 0 or absent */
	int fAuth;      /* "eventauth": 1 for "yes" in any letter case */
	char *szUser;   /* "eventuser" */
	char *szPass;   /* "eventpass" */
	int fSSL;       /* "eventusessl": 1 for "yes" in any letter case */
	char *szMail1;  /* "eventmail1": first notification address, also the sender */
	char *szMail2;  /* "eventmail2": second notification address */
} KORAMAILCONF, *PKORAMAILCONF;

/* One address of a mail request, allocated zeroed. */
typedef struct _tag_KORASMTPADDR_ {
	char *szName;                     /* display name: on the sender node only */
	char *szAddr;                     /* the mail address */
	struct _tag_KORASMTPADDR_ *pNext; /* next node, NULL at the end */
} KORASMTPADDR, *PKORASMTPADDR;

/* The request the mail library sends, zeroed before use; its fields in the order
 * the library reads them. Every string and node it reaches is heap memory that the
 * library's KORASMTPFreeKORASMTP releases. */
typedef struct _tag_KORASMTP_ {
	char *szServer;      /* server name */
	int iPort;           /* port */
	int fAuth;           /* 1: authenticated sending */
	char *szUser;        /* user name, only with fAuth (else NULL) */
	char *szPass;        /* password, only with fAuth (else NULL) */
	int fSSL;            /* 1: encrypted connection */
	PKORASMTPADDR pTo;   /* the recipients */
	PKORASMTPADDR pFrom; /* the sender */
	int rgReserved[2];   /* left zero */
	char *szSubject;     /* the encoded subject, "=?UTF-8?B?...?=" */
	char *szBody;        /* the body */
	char *szHeader;      /* the extra header lines */
} KORASMTP, *PKORASMTP;

/* The mail library's operations, looked up by these names. */
typedef void (*PFNKORASMTPERRORCALLBACK)(const char *szError);
typedef int (*PFNKORASMTPSENDEMAIL)(PKORASMTP pSmtp, PFNKORASMTPERRORCALLBACK pfnError);
typedef void (*PFNKORASMTPFREEKORASMTP)(PKORASMTP pSmtp);
typedef char *(*PFNSZBASE64ENCODE)(const char *pbData, int cbData);

/*
 * Sends the mail of template section szTag to the notification addresses, with the
 * extra tags of *ppTags (ppTags or *ppTags NULL: none). Returns the process id of
 * the process that composes and sends it; the caller's hash is never changed. That
 * process is a grandchild of the caller: the child that starts it lets go of every
 * lock and descriptor of the caller's first, and ends at once, and the call reaps
 * it before it returns. So the call never waits for the mail server, the sender
 * holds none of the caller's locks however long the server takes, and no
 * notification leaves a zombie in the caller (init reaps the sender). -1 with
 * 0x0D00 for a NULL or empty tag, with 0x8000 when a process cannot be started
 * (logged); nothing is sent then. The sender's failures go to syslog and, for those
 * the administrator sees, to the event log. A recipient, notification address or
 * sender name holding CR or LF (or, in the settings file, NUL) is refused with
 * 0x0D00: here at once when the caller gives it, in the sender (logged, nothing
 * sent) when it comes from the settings.
 */
int KORAMailSend(const char *szTag, PKLIBSZHASH *ppTags);
/* As KORAMailSend, to szTo alone (NULL or "": the notification addresses). */
int KORAMailSendTo(const char *szTag, PKLIBSZHASH *ppTags, const char *szTo);
/* As KORAMailSendTo, with the settings of *pConf (NULL: read from the settings file
 * in the child). No mail is sent when the server or the first notification address
 * is empty. */
int KORAMailSendMessage(const char *szTag, PKLIBSZHASH *ppTags, const char *szTo,
                        const KORAMAILCONF *pConf);

/* The error callback given to the mail library: writes the event record
 * KORA_EVENT_MAIL_FAILED with szError (class 1, level 3) and a syslog line. */
void KORAMailSMTPErrorCallBack(const char *szError);

/*
 * Reads the eight settings into *pConf (zeroed first; an absent key gives "" or its
 * number's default). Returns 0; -1 with 0x0D00 for NULL or a text value holding a
 * NUL byte (the record could hold only the text before it), or with the reader's
 * code (0x0900, 0x0A00, 0x0100 for a value of 256 bytes or more), the strings read
 * so far then released.
 */
int KORAMailGet(PKORAMAILCONF pConf);
/* Releases the record's strings and sets them to NULL; NULL is allowed. */
void KORAMailConfFree(PKORAMAILCONF pConf);

/*
 * Fills the zeroed request *pSmtp from *pConf: server, port, flags, user and
 * password (only with fAuth), the sender node (szFrom as its name; the first
 * notification address, else szTo) and the recipients (szTo alone when given,
 * else the second and the first notification address in this order, else one node
 * without an address). Returns 0; -1 with 0x0D00 for a NULL argument, an empty
 * server, or a recipient, notification address or szFrom holding CR or LF (nothing
 * filled then), 0x0200 when memory runs out (what was filled stays for the
 * library's free).
 */
int KORAMailFillSMTPStruct(PKORASMTP pSmtp, const KORAMAILCONF *pConf, const char *szFrom,
                           const char *szTo);

/*
 * Reads section szTag of the template of language szLang, replaces every tag of
 * *ppTags and the built-in ones (added to *ppTags, which may move; NULL: a hash of
 * its own) and splits it: the text after the first "Subject:" up to its line end
 * into szSubject, the rest without that line and the blanks after it into szBody,
 * each cut to its size less one. The working copy is a private file under /tmp,
 * removed on every path. Returns 0; -1 with 0x2000 when the section is not found,
 * 0x0D00 for a NULL output or size, 0x4000 without a "Subject:" line, or the code
 * of the failing step (each failure logged, the visible ones also to the event log).
 */
int KORAMailReadByTagAndConvert(const char *szLang, const char *szTag, char *szSubject,
                                int cbSubject, char *szBody, int cbBody, PKLIBSZHASH *ppTags);

/*
 * Adds the built-in tags to *ppTags (which may move) and replaces every tag of the
 * hash in the file szFile, everywhere; a tag that does not occur is no failure.
 * Returns 0; -1 with 0x0D00 for a NULL argument or a value that holds LF or CR, or
 * with the code of the failing lister, clock, hash or file rewrite.
 */
int KORAMailIConvertTags(const char *szFile, PKLIBSZHASH *ppTags);

#ifdef __cplusplus
}
#endif
#endif /* KORA_MAIL_H */
