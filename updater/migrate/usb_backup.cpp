// usb_backup.cpp - pre-flash step: the settings of the former USB backup (three
// keys of /etc/korainfo.conf and the job of its tool in /etc/crontab) become the
// local backup set "MyBackupSet" with the same schedule for the local backup tool.
// Skipped when local backup sets are in use already. Failures are logged and end
// only their part of the step; the update goes on.
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kora/backup.h"
#include "kora/error.h"
#include "kora/file.h"
#include "kora/list.h"
#include "kora/schedule.h"
#include "kora/share.h"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kSetName = "MyBackupSet";
constexpr const char *kDestShare = "usbbackup";
constexpr const char *kOldCommand = "/usr/kora/bin/korausbbkp";
constexpr const char *kNewTool = "/usr/kora/bin/koralocalbkp";
constexpr const char *kOldKeys[] = {"usbbkpshares", "usbbkpid", "usbbkpresult"};
constexpr long kShareListUnit = 493;  // bytes of the share list per possible share
constexpr int kIdSize = 28;
constexpr int kResultSize = 64;
constexpr int kShareListArea = 512;

unsigned last_error() { return static_cast<unsigned>(KLIBErrorGet()); }

void log_read_failure(const char *file, const char *key) {
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
	              "KLIBFileGetKeyValue() failed!! szFile=[%s], szKey=[%s], koraerr=[0x%04X]", file,
	              key, last_error());
}

// The number of shares the old share list was sized for; false when it cannot be
// read (logged).
bool read_max_shares(long *count) {
	char text[32] = "";
	if (KLIBFileGetKeyValue(SZF_KORA_INFO_DEFAULTS, "maxshares", text, sizeof text, 0) < 0) {
		log_read_failure(SZF_KORA_INFO_DEFAULTS, "maxshares");
		return false;
	}
	*count = std::strtol(text, nullptr, 10);
	return true;
}

// The old settings the set is made from.
struct OldSettings {
	std::vector<char> shares;  // maxshares × 493 bytes, the read's limit
	char id[kIdSize] = "";
	char result[kResultSize] = "";
};

// Reads a key of /etc/korainfo.conf into `buf` of `size` bytes; false (logged) on a
// failed read or a value that does not fit.
bool read_old_key(const char *key, char *buf, int size) {
	if (KLIBFileGetKeyValue(SZF_KORA_INFO, key, buf, size, 0) >= 0)
		return true;
	log_read_failure(SZF_KORA_INFO, key);
	return false;
}

// Every ordinary share, names joined by ","; empty when they cannot be listed
// (logged), and the conversion goes on.
std::string ordinary_shares() {
	PKLIBSZLIST list = PslKLIBSzListAlloc(kShareListArea);
	if (list == nullptr) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource), "Out of memory!! size=[%d]",
		              kShareListArea);
		return "";
	}
	std::string joined;
	if (KORAShareEnum(&list, SHARE_TYPE_NORMAL) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "Fail to enum local shares!! koraerr=[0x%04X]", last_error());
	} else {
		for (int i = 0; i < list->nItem; ++i)
			joined += (i == 0 ? "" : ",") + std::string(SzKLIBSzListGet(list, i));
	}
	KLIBSzListFree(list);
	return joined;
}

// "yyyy/mm/dd hh:mm" from an id that starts with the 14 digits of the last backup's
// time and a '-'; fields the id does not give are 0; empty for an empty id.
std::string last_backup_time(const char *id) {
	if (id[0] == '\0')
		return "";
	int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
	(void)std::sscanf(id, "%04d%02d%02d%02d%02d%02d-", &year, &month, &day, &hour, &minute, &second);
	char text[17];
	std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", year, month, day, hour, minute);
	return text;
}

bool write_set(OldSettings &old, const std::string &shares) {
	const std::string time = last_backup_time(old.id);
	std::string apps, dest_share = kDestShare, name = kSetName;
	std::string share_list = shares, id = old.id, result = old.result;
	KORALOCALBKPCONF set{};
	set.iDestType = LOCALBKP_DEST_USBBKP;
	set.iIncrBkp = 0;
	set.szName = name.data();
	set.szDestId = id.data();
	set.szDestShare = dest_share.data();
	set.szBkpShares = share_list.data();
	set.szBkpApps = apps.data();
	set.szLastBkpTime = const_cast<char *>(time.c_str());
	set.szLastBkpResult = result.data();
	if (KORALocalBkpConfSetOne(nullptr, &set) == 0)
		return true;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
	              "KORALocalBkpConfSetOne() failed!! koraerr=[0x%04X]", last_error());
	return false;
}

// Deletes the old keys' lines: only a line that starts with the key and "=" is the
// key's own (another key or a value may hold the text too).
void remove_old_keys() {
	for (const char *key : kOldKeys) {
		const std::string head = std::string(key) + "=";
		if (KLIBFileSetLine(SZF_KORA_INFO, head.c_str(), nullptr, OP_MATCH_HEAD) < 0)
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
			              "File to remove the line [%s]!! szFile=[%s],  koraerr=[0x%04X]", key,
			              SZF_KORA_INFO, last_error());
	}
}

// The old tool's job becomes the local backup tool's, on the same days and times.
// The old job goes only once the new one is stored: a job cron runs on days or
// hours the reader cannot carry whole (an hour list, a weekday field of another
// shape) is refused by the reader and stays as it is (logged), and so does one
// whose new line cannot be written. Weekday lists, ranges, steps and Sunday as 7
// are read whole.
void move_schedule() {
	KORASCHEDULE schedule{};
	const int found = KORAScheduleGet(kOldCommand, &schedule);
	if (found < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "Failed to get backup schedule. szCmd=[%s] errno=[0x%04X]", kOldCommand,
		              last_error());
		return;
	}
	if (found == 0)
		return;
	std::snprintf(schedule.szCommand, sizeof schedule.szCommand, "%s -a \"%s\"", kNewTool, kSetName);
	if (KORAScheduleSet(&schedule) < 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "KORAScheduleSet() failed!! szCmd=[%s], errno=[0x%04X]", schedule.szCommand,
		              last_error());
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "the job of [%s] stays: its new job was not stored", kOldCommand);
		return;
	}
	if (KORAScheduleRemove(kOldCommand) < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource),
		              "KORAScheduleRemove() failed!! szCmd=[%s], koraerr=[0x%04X]", kOldCommand,
		              last_error());
}

// Reads the old settings; false (logged) when one cannot be read.
bool read_old_settings(OldSettings &old) {
	long max_shares = 0;
	if (!read_max_shares(&max_shares))
		return false;
	const long count = max_shares > 0 ? max_shares : 0;
	if (count > INT_MAX / kShareListUnit) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE(kDriverSource), "out of memory!! size=[%ld]",
		              count * kShareListUnit);
		return false;
	}
	// One byte more than the read may use, so the buffer exists also for 0 shares.
	const int size = static_cast<int>(count * kShareListUnit);
	old.shares.assign(static_cast<size_t>(size) + 1, '\0');
	return read_old_key("usbbkpshares", old.shares.data(), size) &&
	       read_old_key("usbbkpid", old.id, sizeof old.id) &&
	       read_old_key("usbbkpresult", old.result, sizeof old.result);
}

}  // namespace

int UpdateUsbBackupToLocalBkp(void) {
	struct stat st {};
	if (stat(SZF_LOCALBKP_CONF, &st) == 0)
		return 0;  // local backup sets are in use already
	OldSettings old;
	if (!read_old_settings(old))
		return 0;
	std::string shares = old.shares.data();
	if (shares.empty())
		shares = ordinary_shares();
	if (!write_set(old, shares))
		return 0;  // the old keys and job stay
	remove_old_keys();
	move_schedule();
	return 0;
}
