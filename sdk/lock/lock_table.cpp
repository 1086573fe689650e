// lock_table.cpp - the process-wide table of lock files, in the order in which
// every lock operation walks it (so multi-lock requests always lock in this order).
#include "lock/lock_table.hpp"

#include <cstring>
#include <iterator>

namespace kora {

namespace {

// The order of the rows is the locking order: every walk goes from the first row to the end mark
// (uMask 0). A request for several locks therefore takes them in this order. Each row starts
// unheld, with a null stream and zeros.
KLIBLOCKENTRY g_lock_table[] = {
    {nullptr, "/tmp/lock/lock_korainfo", LOCK_KORAINFO, 0, 0},
    {nullptr, "/tmp/lock/lock_pw", LOCK_PW, 0, 0},
    {nullptr, "/tmp/lock/lock_gr", LOCK_GR, 0, 0},
    {nullptr, "/tmp/lock/lock_rc", LOCK_RC, 0, 0},
    {nullptr, "/tmp/lock/lock_host", LOCK_HOST, 0, 0},
    {nullptr, "/tmp/lock/lock_smb", LOCK_SMB, 0, 0},
    {nullptr, "/tmp/lock/lock_exports", LOCK_EXPORTS, 0, 0},
    {nullptr, "/tmp/lock/lock_nw", LOCK_NW, 0, 0},
    {nullptr, "/tmp/lock/lock_apple", LOCK_APPLE, 0, 0},
    {nullptr, "/tmp/lock/lock_snmp", LOCK_SNMP, 0, 0},
    {nullptr, "/tmp/lock/lock_win", LOCK_WIN, 0, 0},
    {nullptr, "/tmp/lock/lock_tapebkp", LOCK_TAPEBKP, 0, 0},
    {nullptr, "/tmp/lock/lock_connect", LOCK_CONNECT, 0, 0},
    {nullptr, "/tmp/lock/lock_usbidmap", LOCK_USBIDMAP, 0, 0},
    {nullptr, "/tmp/lock/lock_duseruid", LOCK_DUSERUID, 0, 0},
    {nullptr, "/tmp/lock/lock_dusergid", LOCK_DUSERGID, 0, 0},
    {nullptr, "/tmp/lock/lock_fstab", LOCK_FSTAB, 0, 0},
    {nullptr, "/tmp/lock/lock_hotswap", LOCK_HOTSWAP, 0, 0},
    {nullptr, "", 0, 0, 0},
};

// The end mark counts as one more row. A row added without raising kLockTableEntries fails to
// compile, which keeps one turns_ slot per row in LockTurns.
static_assert(std::size(g_lock_table) == kLockTableEntries + 1, "the table and its count");

}  // namespace

KLIBLOCKENTRY *lock_table() noexcept { return g_lock_table; }

size_t locks_held() noexcept {
	// Each held row counts once, however many holds it has. For example, LOCK_PW held twice and
	// LOCK_GR held once add 2 to the SettingsLock count.
	size_t count = settings_locks_held();
	for (const KLIBLOCKENTRY *entry = g_lock_table; entry->uMask != 0; ++entry)
		count += entry->pStream != nullptr ? 1 : 0;
	return count;
}

const KLIBLOCKENTRY *held_lock_after(uint32_t mask) noexcept {
	const KLIBLOCKENTRY *entry = g_lock_table;
	// Only an exact single-lock mask matches a row. A mask of several bits reaches the end mark
	// and gives nullptr.
	for (; entry->uMask != 0 && entry->uMask != mask; ++entry) {
	}
	if (entry->uMask == 0 || entry->pStream != nullptr)
		return nullptr;  // no table lock, or held already: a further hold waits for nobody
	// Only rows after the match count. For example, holding LOCK_RC and asking for LOCK_PW returns
	// the LOCK_RC row.
	for (++entry; entry->uMask != 0; ++entry)
		if (entry->pStream != nullptr)
			return entry;
	return nullptr;
}

const char *lock_file_name(const KLIBLOCKENTRY &entry) noexcept {
	// For example, "/tmp/lock/lock_pw" gives "lock_pw". A path with no slash is returned whole.
	const char *slash = std::strrchr(entry.szPath, '/');
	return slash != nullptr ? slash + 1 : entry.szPath;
}

}  // namespace kora
