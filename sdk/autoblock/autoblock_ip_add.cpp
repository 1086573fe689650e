// autoblock_ip_add.cpp - KORAAutoBlockIPAdd: an address blocked now. The list is
// written anew beside itself (every live record of other addresses, in order, then
// the new one), synced and renamed over the old one; a new block is then recorded
// in the event log and, with notification on, mailed.
//
// Adds take turns with the list's other writers on its writers' lock
// (autoblock_internal.hpp), root's alone and never replaced by a rewrite (the list's
// own inode changes with every rename), held from before the old list is examined
// until the new one is in place: no add reads a list that another is replacing, and
// no record of one add is lost to another. A reader of the list holds nothing an add
// waits for: it keeps the list it opened, which the rename leaves whole. Holding
// the lock, an add first removes what adds killed part way left beside the list.
// The new list is root's 0644, whatever the caller's umask and whatever mode the old
// list had. A negative expiry is read as never: a count that takes a block as
// expired before it was made would drop every block.
#include <arpa/inet.h>
#include <endian.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "autoblock/autoblock_internal.hpp"
#include "core/atomic_file.hpp"
#include "core/boundary.hpp"
#include "core/settings_file.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "core/owners.hpp"
#include "hash/hash_internal.hpp"
#include "koralog1/koralog1_internal.hpp"
#include "mail/mail_internal.hpp"

namespace kora::autoblock {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
// The list is readable by the services that enforce it; only root writes it.
constexpr mode_t kListMode = 0644;

// The list's size; 0 when it does not exist. Any other failure to examine it fails:
// taken as empty, the rewrite would drop every block.
Status list_size(int64_t *size) noexcept {
	struct stat st{};
	if (::stat(SZF_AUTOBLOCK_LIST, &st) == 0) {
		*size = st.st_size;
		return Status::Ok();
	}
	if (errno == ENOENT) {
		*size = 0;
		return Status::Ok();
	}
	Status status = Status::FromErrno(KLIB_ERR_STAT);
	KORA_LOG_ERRNO(LOG_ERR, status.sys_errno(), "Fail to stat [%s], errno=[%d/%m]",
	               SZF_AUTOBLOCK_LIST, status.sys_errno());
	return status;
}

// Copies the old list's live records of other addresses into `out`; *renewed is true
// when the address had a live record.
Status copy_others(int64_t size, const KORAAUTOBLOCKCONF &conf, time_t now, uint32_t addr,
                   int out, bool *renewed) noexcept {
	AUTOBLOCKMMAPPARAM param{};
	param.iProt = PROT_READ;
	param.iMapFlags = MAP_SHARED;
	param.iMode = AUTOBLOCK_MODE_COPY_UNLESS;
	param.iLockOp = LOCK_EX | LOCK_NB;
	param.iOpenFlags = O_RDONLY;
	// The walker never walks beyond what the locked file holds.
	param.cbFile = size > INT_MAX ? INT_MAX : static_cast<int>(size);
	param.tNow = static_cast<int32_t>(now);
	// The period in 64 bits (the field keeps its 32-bit shape, and is left 0).
	const WalkRules rules{conf.iExpireDay > 0 ? conf.iExpireDay * kSecondsPerDay : 0, true};
	param.szPath = SZF_AUTOBLOCK_LIST;
	int no_live_record = 1;
	Status st = walk(&param, rules, out, &addr, &no_live_record);
	if (!st.ok()) {
		KORA_LOG_ERR("AutoBlockIMmapProcess() failed, koraerr=[0x%04X]",
		             static_cast<unsigned>(st.code()));
		return st;
	}
	*renewed = no_live_record == 0;
	return Status::Ok();
}

// Writes the new list beside the old one and puts it in place (root's 0644,
// synced). After any failure the old list stays and no new file is left. The new
// file is held under flock while this add lives, so that a later add can tell it
// from one a killed add left.
Status replace_list(int64_t size, const KORAAUTOBLOCKCONF &conf, time_t now, uint32_t addr,
                    bool *renewed) noexcept {
	AtomicFile out;
	if (Status st = out.open(SZF_AUTOBLOCK_LIST, FileAttributes::owned(0, 0, kListMode)); !st.ok()) {
		KORA_LOG_ERRNO(LOG_ERR, st.sys_errno(), "Fail to open [%s], errno=[%d/%m]",
		               SZF_AUTOBLOCK_LIST, st.sys_errno());
		return Status::Fail(KLIB_ERR_OPEN, st.sys_errno());
	}
	(void)::flock(out.fd(), LOCK_EX | LOCK_NB);  // a new file: nobody else holds it
	if (size > 0)
		if (Status st = copy_others(size, conf, now, addr, out.fd(), renewed); !st.ok())
			return st;
	const AUTOBLOCKRECORD record{static_cast<int32_t>(htole32(static_cast<uint32_t>(now))), addr};
	if (write_full(out.fd(), &record, sizeof record) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "write", out.temp_path().c_str());
		return st;
	}
	Status st = out.commit();
	if (st.code() == KLIB_ERR_RENAME)
		out.abandon();  // a block that is not in the list is no block
	return st;
}

// The block's time as ctime(3) gives it, trimmed ("00:00:00" when that fails).
std::string time_text(time_t now) {
	char text[1024] = "";
	if (::ctime_r(&now, text) != nullptr && file::trim_in_place(text))
		return text;
	KORA_LOG_ERR("KLIBStrTrimSpace() failed! szInput[%s], koraerr=[0x%04X]", text,
	             static_cast<unsigned>(KLIB_ERR_BAD_PARAMETER));
	return "00:00:00";
}

// The mail "AutoBlockAdd" of a new block, with its four tags. A mail that cannot be
// started is logged only: the block stands.
void send_mail(const char *text, const std::string &when, const KORAAUTOBLOCKCONF &conf) {
	PKLIBSZHASH raw = nullptr;
	if (!hash::allocate(KLIB_SZHASH_INIT_SLOTS, 512, &raw).ok()) {
		KORA_LOG_ERR("Out of memory!!");
		return;
	}
	HashOwner tags(raw);
	const std::string attempts = std::to_string(conf.iAttempts);
	const std::string minutes = std::to_string(conf.iAttemptMin);
	const char *const pairs[][2] = {{"%AUTOBLOCK_TIME%", when.c_str()},
	                                {"%CLIENT_IP%", text},
	                                {"%AUTOBLOCK_ATTEMPTS%", attempts.c_str()},
	                                {"%AUTOBLOCK_ATTEMPT_MIN%", minutes.c_str()}};
	raw = tags.release();
	Status st;
	for (const auto &pair : pairs)
		if (st.ok())
			st = hash::set_value(&raw, pair[0], pair[1]);
	tags.reset(raw);
	if (!st.ok()) {
		KORA_LOG_ERR("Out of memory!!");
		return;
	}
	// The mail is composed and sent by a child of its own; nobody waits for it.
	pid_t sender = -1;
	if (Status sent = mail::send_message("AutoBlockAdd", &raw, nullptr, nullptr, &sender); !sent.ok())
		KORA_LOG_ERR("KORAMailSend() failed!! koraerr=[0x%04X]", static_cast<unsigned>(sent.code()));
}

// Records a new block: the event, and the mail when notification is on. Neither
// changes the add's result: the block is in place.
Status announce_new_block(const char *text, time_t now, const KORAAUTOBLOCKCONF &conf) {
	const std::string when = time_text(now);
	const char *const strings[4] = {text, when.c_str(), "", ""};
	Status st = guarded([&] {
		return eventlog::set_record(1, 2, KORA_EVENT_AUTOBLOCK_ADD, strings);
	});
	if (!st.ok())
		KORA_LOG_ERR("KORALogSet1() failed!! koraerr=[0x%04X]", static_cast<unsigned>(st.code()));
	if (conf.fNotify != 0)
		send_mail(text, when, conf);
	return Status::Ok();
}

void announce(const char *text, time_t now, const KORAAUTOBLOCKCONF &conf) noexcept {
	static_cast<void>(guarded([&] { return announce_new_block(text, now, conf); }));
}

Status add(const char *text) {
	const time_t now = ::time(nullptr);
	struct in_addr addr{};
	if (::inet_aton(text, &addr) == 0)
		return Status::Fail(KLIB_ERR_NOT_IP);
	// The settings first: LOCK_KORAINFO, a table lock, comes before the list's lock.
	// Taken inside it, it would wait for a holder of LOCK_KORAINFO that adds, who
	// waits for the list. A thread that holds a lock of the list already (open, or
	// walking it) takes it only when free, as it does an account lock: waiting, it
	// could wait for a holder that opens the list for writing, each until its time ran
	// out.
	KORAAUTOBLOCKCONF conf{};
	if (Status st = get_conf(&conf, settings_locks_held() != 0 ? 0 : KLIB_LOCK_TIMEOUT); !st.ok()) {
		KORA_LOG_ERR("Fail to get original auto block configuration from /etc/korainfo.conf, "
		             "koraerr=[0x%04X]",
		             static_cast<unsigned>(st.code()));
		return st;
	}
	SettingsLock turn;
	if (Status st = take_writers_lock(SZF_AUTOBLOCK_LIST, &turn); !st.ok())
		return st;
	remove_stale_temporaries(SZF_AUTOBLOCK_LIST);
	int64_t size = 0;
	if (Status st = list_size(&size); !st.ok())
		return st;
	bool renewed = false;
	if (Status st = replace_list(size, conf, now, addr.s_addr, &renewed); !st.ok())
		return st;
	// The new list is in place: the next add need not wait for the event record or
	// the mail, and the mail's child never holds the adds' turn.
	turn.release();
	if (!renewed)
		announce(text, now, conf);
	return Status::Ok();
}

}  // namespace

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int KORAAutoBlockIPAdd(const char *szIP) {
	if (szIP == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::guarded([&] { return kora::autoblock::add(szIP); });
	return st.ok() ? 0 : KORA_FAIL(st);
}
