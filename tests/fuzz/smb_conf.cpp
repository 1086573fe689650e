// smb_conf.cpp - fuzzes the share cache's build from smb.conf and its dump, inside
// the appliance sandbox (the cache and smb.conf live at their fixed paths), given
// smb.conf: the cache built from it dumps; the cache built again from that dump
// holds the same shares with the same fields (nothing read is lost), and dumps to
// the same bytes.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "appliance_files.hpp"
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/share.h"

using kora::fuzz::check;

namespace {

std::string fields_of(const KORASHARE &s) {
	return std::string(s.szName) + '\n' + s.szComment + '\n' + s.szPath + '\n' + s.szInvalidUsers + '\n' +
	       s.szWriteList + '\n' + s.szReadList + '\n' + std::to_string(s.fType) + ' ' +
	       std::to_string(s.fBrowseable) + ' ' + std::to_string(s.fFTPDisable);
}

// Builds the cache afresh from smb.conf; its shares into *shares. False when the
// build failed (the error set).
bool build(KORASHAREDB **db, std::vector<std::string> *shares) {
	::unlink(SZ_SHARE_DB_PATH);
	*db = KORAShareDBOpenDefault();
	if (*db == nullptr) {
		check(KLIBErrorGet() != 0, "a failed build sets the error");
		return false;
	}
	KORASHARE *share = nullptr;
	while (KORAShareDBCursorGet(*db, &share) == 0)
		shares->push_back(fields_of(*share));
	check(KLIBErrorGet() == KLIB_ERR_END_OF_ENUM, "the walk reaches the end");
	KORAShareFree(share);
	return true;
}

// Dumps the cache and closes it; smb.conf's new bytes.
std::string dump(KORASHAREDB *db) {
	check(KORAShareDBDump(db) == 0, "a cache built dumps");
	check(KORAShareDBClose(db) == 0, "the cache closes");
	return kora::fuzz::read_path(SZF_SHARE_SMB_CONF);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	kora::fuzz::write_account_files();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 13)
		return 0;
	kora::fuzz::note_input(data, size);
	kora::fuzz::write_path(SZF_SHARE_SMB_CONF, std::string_view(reinterpret_cast<const char *>(data), size));
	KORASHAREDB *db = nullptr;
	std::vector<std::string> first;
	if (!build(&db, &first))
		return 0;
	std::string dumped = dump(db);
	std::vector<std::string> second;
	check(build(&db, &second), "the dump builds");
	if (second != first) {
		for (const std::string &share : first)
			std::fprintf(stderr, "read first: [%s]\n", share.c_str());
		for (const std::string &share : second)
			std::fprintf(stderr, "read again: [%s]\n", share.c_str());
	}
	check(second == first, "the dump holds every share read, field for field");
	check(dump(db) == dumped, "a second dump gives the same bytes");
	return 0;
}
