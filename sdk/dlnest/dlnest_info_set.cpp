// dlnest_info_set.cpp - KORADlnestInfoSet: writes the download service's 37
// settings keys into the main settings file under its lock, then tells the
// scheduler to reload them.
#include <signal.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "dlnest/dlnest_internal.hpp"
#include "file/file_internal.hpp"
#include "kora/dlnest.h"
#include "kora/lock.h"
#include "lock/lock_table.hpp"

namespace {

using kora::Status;
using Info = KORADLNESTINFO;

// The module's one failure message; `line` tells the failing step apart.
void log_error_at(int line) {
	KORA_LOG_TEXT(LOG_ERR, "%s (%d) There is an error here.", KORA_SOURCE_FILE, line);
}

// ---- Value formatters: false when the field holds no value the key can take --------

template <int Info::*Field>
bool yes_no(const Info &info, std::string *value) {
	*value = info.*Field != 0 ? "yes" : "no";
	return true;
}

template <typename T, T Info::*Field>
bool number(const Info &info, std::string *value) {
	char text[16];
	std::snprintf(text, sizeof text, "%i", static_cast<int>(info.*Field));
	*value = text;
	return true;
}

// A character field, read only up to its array's end: a full array has no NUL.
template <size_t N, char (Info::*Field)[N]>
bool text(const Info &info, std::string *value) {
	value->assign(info.*Field, strnlen(info.*Field, N));
	return true;
}

bool order(const Info &info, std::string *value) {
	*value = info.iOrder == 1 ? "user" : "request";
	return true;
}

bool bt_encrypt(const Info &info, std::string *value) {
	static const char *const kNames[] = {"disable", "auto", "always"};
	if (info.iBtEncrypt < DLNEST_BTENCRYPT_DISABLE || info.iBtEncrypt > DLNEST_BTENCRYPT_ALWAYS)
		return false;
	*value = kNames[info.iBtEncrypt];
	return true;
}

// ---- The keys in the order they are written ---------------------------------------

struct KeyRow {
	const char *key;
	bool (*format)(const Info &, std::string *);
	int line;  // the source line named when this key fails
};

#define ROW(key, format) {key, format, __LINE__}
#define INT_FIELD(field) number<int, &Info::field>
#define TEXT_FIELD(field) text<sizeof(Info::field), &Info::field>

const KeyRow kKeys[] = {
    ROW("download_enabled", yes_no<&Info::blEnabled>),
    ROW("download_order", order),
    ROW("download_when", TEXT_FIELD(szWhen)),
    ROW("download_ul_rate", INT_FIELD(iUlRate)),
    ROW("download_dl_rate", INT_FIELD(iDlRate)),
    ROW("download_start_port", INT_FIELD(iStartPort)),
    ROW("download_end_port", INT_FIELD(iEndPort)),
    ROW("download_port_map_enabled", yes_no<&Info::blPortMapEnabled>),
    ROW("download_seeding_interval", INT_FIELD(iSeedingInterval)),
    ROW("download_seeding_ratio", INT_FIELD(iSeedingRatio)),
    ROW("download_enable_dht", yes_no<&Info::blEnableDht>),
    ROW("download_dhtport", INT_FIELD(iDhtPort)),
    ROW("download_btencrypt", bt_encrypt),
    ROW("download_btmaxpeers", INT_FIELD(iBtMaxPeers)),
    ROW("download_enable_amule", yes_no<&Info::blEnableAmule>),
    ROW("download_amule_ul_rate", INT_FIELD(iAmuleUlRate)),
    ROW("download_amule_dl_rate", INT_FIELD(iAmuleDlRate)),
    ROW("download_amule_tcp_port", INT_FIELD(iAmuleTcpPort)),
    ROW("download_amule_udp_port", INT_FIELD(iAmuleUdpPort)),
    ROW("download_amule_max_conn", INT_FIELD(iAmuleMaxConn)),
    ROW("download_amule_auto_connect", INT_FIELD(iAmuleAutoConnect)),
    ROW("download_amule_enable_obfuscation", INT_FIELD(iAmuleEnableObfuscation)),
    ROW("download_amule_outgoing_obfuscation", INT_FIELD(iAmuleOutgoingObfuscation)),
    ROW("download_amule_only_obfuscation", INT_FIELD(iAmuleOnlyObfuscation)),
    ROW("download_amule_auto_update_server", INT_FIELD(iAmuleAutoUpdateServer)),
    ROW("download_maxtasks", INT_FIELD(iMaxTasks)),
    ROW("download_nzb_server", TEXT_FIELD(szNzbServer)),
    ROW("download_nzb_port", (number<uint16_t, &Info::uNzbPort>)),
    ROW("download_nzb_auth", yes_no<&Info::blNzbAuth>),
    ROW("download_nzb_user", TEXT_FIELD(szNzbUser)),
    ROW("download_nzb_password", TEXT_FIELD(szNzbPassword)),
    ROW("download_nzb_numconn", INT_FIELD(iNzbNumConn)),
    ROW("download_ftpmax_enable", yes_no<&Info::blFtpMaxEnable>),
    ROW("download_ftpmax", INT_FIELD(iFtpMax)),
    ROW("download_email_notification", INT_FIELD(iEmailNotification)),
    ROW("download_rapidshare_user", TEXT_FIELD(szRapidshareUser)),
    ROW("download_rapidshare_password", TEXT_FIELD(szRapidsharePassword)),
};

#undef ROW
#undef INT_FIELD
#undef TEXT_FIELD

// True when no character field holds LF or CR: written, such a value would add
// key lines of its own choosing to the main settings file.
bool texts_are_single_lines(const Info &info) {
	for (const KeyRow &row : kKeys) {
		std::string value;
		if (row.format(info, &value) && value.find_first_of("\n\r") != std::string::npos)
			return false;
	}
	return true;
}

// Writes every key in order; the first failure stops the set.
Status write_keys(const Info &info) {
	for (const KeyRow &row : kKeys) {
		std::string value;
		Status st = row.format(info, &value) ? Status::Ok() : Status::Fail(KLIB_ERR_BAD_PARAMETER);
		if (st.ok())
			st = kora::file::set_key_value(SZF_KORA_INFO, row.key, value.c_str(),
			                               SZ_KORA_INFO_FORMAT);
		if (!st.ok()) {
			log_error_at(row.line);
			return st;
		}
	}
	if (!kora::dlnest::signal_scheduler(SIGHUP).ok())
		KORA_LOG_TEXT(LOG_ERR, "%s (%d)Failed to hup scheduled.", KORA_SOURCE_FILE, __LINE__);
	return Status::Ok();
}

}  // namespace

extern "C" KORA_EXPORT int KORADlnestInfoSet(const KORADLNESTINFO *pInfo) {
	if (pInfo == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	const Info &info = *pInfo;
	if (!kora::c_boundary(false, [&] { return texts_are_single_lines(info); }))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	if (Status st = kora::acquire_locks(KLIB_LOCK_REQ_KORAINFO_EX, KLIB_LOCK_TIMEOUT); !st.ok()) {
		log_error_at(__LINE__);
		return KORA_FAIL(st);
	}
	Status st = kora::guarded([&] { return write_keys(info); });
	// The lock is held across every key and the signal, and released on both outcomes.
	Status released = kora::release_locks(LOCK_KORAINFO);
	if (!st.ok())
		return KORA_FAIL(st);
	return released.ok() ? 0 : KORA_FAIL(released);
}
