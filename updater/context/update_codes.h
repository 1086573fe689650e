/*
 * update_codes.h - the update error codes: the program's exit status and, negated,
 * the last progress value. The driver and every stage return them. What each one
 * leaves the appliance with, for the operator: docs/updater.md.
 */
#ifndef KORA_UPDATER_CONTEXT_UPDATE_CODES_H
#define KORA_UPDATER_CONTEXT_UPDATE_CODES_H

enum {
	UPDT_SUCCESS = 0,
	UPDT_ERR_OPEN_CWD = 1,         /* the current directory cannot be opened */
	UPDT_ERR_RESTORE_CWD = 2,      /* the working directory cannot be restored */
	UPDT_ERR_CHDIR = 3,            /* the package directory cannot be entered */
	UPDT_ERR_COPY_NOT_RELEASED = 4, /* the new flash is whole, but its saved copy was not
	                                  released or its state not recorded: no later run
	                                  writes the copy, the next one releases it */
	UPDT_ERR_NEW_FLASH_UNRECORDED = 5, /* the new flash is whole, but neither recorded nor
	                                  its copy's mark removed: the next boot not prepared */
	UPDT_ERR_READ_VERSION = 6,     /* the installed system's version or state unreadable */
	UPDT_ERR_READ_PATCH_VERSION = 7, /* the package's VERSION unreadable, or zero */
	UPDT_ERR_READ_MODEL = 8,       /* the installed model identifier cannot be read */
	UPDT_ERR_READ_PATCH_MODEL = 9, /* the package's model identifier cannot be read */
	UPDT_ERR_VERSION = 10,         /* the installed build is not older than the package's */
	UPDT_ERR_COMPANY = 12,         /* the model identifiers differ, or one is empty */
	UPDT_ERR_PATCH = 13,           /* a major version is 1 or less */
	UPDT_ERR_BUSY = 14,            /* the run lock is another updater's or unusable: nothing done */
	UPDT_ERR_SAVE_PARTITIONS = 15, /* saving the old partitions failed, or an unfinished
	                                  run's saved copy cannot be used or put back */
	UPDT_ERR_NO_MEMORY = 16,       /* no memory for the FIS directory (phase P) */
	UPDT_ERR_NO_ROOM = 16,         /* the system partition or /writeable is too small (phase A) */
	UPDT_ERR_CONFIG = 17,          /* post-flash configuration migration failed */
	UPDT_ERR_READ_FIS = 18,        /* the FIS directory cannot be read */
	UPDT_ERR_PATCH_INFO = 19,      /* the patch records cannot be built */
	UPDT_ERR_WRITE_FLASH = 20,     /* FIS repair or partition writing failed */
	UPDT_ERR_MIGRATION = 21,       /* FTP passive-port step or database step failed, or the
	                                  next boot not prepared after the new flash */
	UPDT_ERR_DEFAULTFS = 22,       /* the defaultfs key cannot be stored */
	UPDT_ERR_DRIVER_BUFFER = 23,   /* the kernel refuses the flash driver buffer */
	UPDT_ERR_UPTIME = 24,          /* up for more than 300 seconds */
	UPDT_ERROR_CODE_COUNT = 25
};

/* One name per update error code, indexed by code. */
extern const char *const gszUpdateErrorName[UPDT_ERROR_CODE_COUNT];

#endif /* KORA_UPDATER_CONTEXT_UPDATE_CODES_H */
