/*
 * eventlog.h - the appliance's event logs: one ring file of fixed-layout records
 * per log class, kept under a maximum size, oldest records overwritten first.
 *
 * /etc/koralog.conf names each class's file and maximum ("syslogfile",
 * "syslogfilesize_MAX" ...); it is written with its 14 default lines by the first
 * record that finds it missing.
 *
 * File layout (little-endian): a 16-byte header ("KORA", 4 reserved bytes, the
 * int32 start offset of the oldest record, the int32 end offset one past the
 * newest), then the records. A record: uint16 total length, uint16 level, int32
 * time, uint16 program-name length, uint16 user-name length, int32 event code, four
 * uint16 string lengths, then the program name, the user name and the four strings
 * without terminators. When a record no longer fits below the maximum, two zero
 * bytes mark the end of the ring after the newest record and writing goes on at
 * offset 16.
 *
 * Between processes every writer and the trim hold an exclusive flock on the log
 * file itself; the trim rewrites the log into a new file and renames it over the
 * old one while it holds the lock.
 */
#ifndef KORA_EVENTLOG_H
#define KORA_EVENTLOG_H

#ifdef __cplusplus
extern "C" {
#endif

/* Log classes: 1 system, 2 (written to the system log), 3 connection, 4 (no log),
 * 5 backup, 6 copy, 7 network backup, 8 the eighth log ("surlogfile"). */
typedef int KORALOGCLASS;

#define SZF_KORA_LOG_CONF "/etc/koralog.conf"

/*
 * Appends one record to the log of logClass: level, the event code, the base name
 * of the running program, the acting user's name (USERNAME, else the account of
 * the effective uid, looked up once per process and uid; "root" is written as
 * "admin") and four strings (NULL is stored empty, "" as a single space). Strings
 * are cut, the last first, so that a record stays within 65535 bytes. Before the
 * write the class's settings are read (once per change of /etc/koralog.conf) and a
 * log above the maximum in force (the size key, or the built-in maximum when it is
 * absent or names no usable size) is trimmed. Returns 0; -1 for a class outside 1..8 ("logclass
 * error!", 0x0D00), class 4 (0x0D00), a settings file that cannot be created
 * (0x0900), a log that cannot be opened (0x0900), its lock not obtained within 10
 * seconds (0x0400), a record longer than the ring can hold (0x0100, the log
 * untouched), a failed read or write (0x0A00, 0x0B00).
 */
int KORALogSet1(KORALOGCLASS logClass, unsigned short level, int eventCode, const char *sz1,
                const char *sz2, const char *sz3, const char *sz4);

/* Writes /etc/koralog.conf with its 14 default lines (created or replaced; root's
 * 0644 whatever the umask). Returns
 * 0; -1 with 0x0900 when it cannot be created, 0x0B00 when it cannot be written. */
int KORALogSetLogConf(void);

/*
 * Trims the log file of logClass (fixed files: 1 /var/log/korasys.log, 2
 * /var/log/koraman1.log, 3 koraconn.log, 5 korabackup.log, 6 koracopy.log, 7
 * koranetbkp.log, 8 korasur.log) to at most cbNewSize bytes by dropping its oldest
 * records; the result is unwrapped and starts at offset 16. Returns 0 when nothing
 * had to be trimmed (also when the file does not exist), else the trim's result: 0
 * or -1 (0x0400 lock, 0x0900 open, 0x0A00 read, 0x0B00 write, 0x2800 rename).
 * -1 with 0x0D00 for a class without a file.
 */
int KORALogChangeSize(int cbNewSize, KORALOGCLASS logClass);

/* write(2) of cb bytes of pBuf to fd; its result returned unchanged. A failure logs
 * "KORALogWriteByte(): write() error!, input count is [cb]". */
int KORALogWriteByte(int fd, const void *pBuf, int cb);

#ifdef __cplusplus
}
#endif

#endif /* KORA_EVENTLOG_H */
