// backup_set.cpp - fuzzes the reader of a backup-set file (network and local sets
// alike), given the file: every set read is written into a fresh file by the set
// writer, that file reads back to the same sets, and a second write of what was
// read back gives the same bytes. A set that cannot be written back is one the
// writer refuses (a name or value with a line break, a name met twice).
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "backup/backup_internal.hpp"
#include "fuzz_support.hpp"
#include "kora/backup.h"
#include "kora/error.h"

using kora::backup::KeyValue;
using kora::fuzz::check;

namespace {

// A set's fields as text, and the values the writer takes (as the set functions
// give them).
struct Set {
	std::string name;
	std::vector<std::string> keys, values;
};

Set net_set(const KORANETBKPCONF &c) {
	return {c.szName,
	        {"bkp_server", "bkp_ip", "bkp_auth_user", "server_pass", "last_bkp_time", "bkp_module", "server_pass2",
	         "bkp_shares", "bkp_apps", "last_bkp_status", "ssh", "server_type", "blockbkp", "incrbkp"},
	        {c.szBkpServer, c.szBkpIp, c.szBkpAuthUser, c.szServerPass, c.szLastBkpTime, c.szBkpModule,
	         c.szServerPass2, c.szBkpShares, c.szBkpApps, std::to_string(c.iLastBkpStatus), std::to_string(c.iSsh),
	         std::to_string(c.iServerType), std::to_string(c.iBlockBkp), std::to_string(c.iIncrBkp)}};
}

Set local_set(const KORALOCALBKPCONF &c) {
	return {c.szName,
	        {"dest_type", "dest_share", "bkp_shares", "bkp_apps", "last_bkp_time", "last_bkp_result", "dest_id",
	         "incrbkp"},
	        {kora::backup::dest_type_text(c.iDestType), c.szDestShare, c.szBkpShares, c.szBkpApps, c.szLastBkpTime,
	         c.szLastBkpResult, c.szDestId, std::to_string(c.iIncrBkp)}};
}

std::vector<Set> read_sets(const std::string &path, int type) {
	void **array = nullptr;
	int count = -1;
	kora::Status st = kora::backup::read_all_sets(path.c_str(), type, &array, &count);
	std::vector<Set> sets;
	if (!st.ok()) {
		check(st.code() != 0, "a failure has its code");
		return sets;
	}
	check(count >= 0 && (count == 0) == (array == nullptr), "an array for each set");
	for (int i = 0; i < count; ++i)
		sets.push_back(type == BACKUP_TYPE_NETBKP ? net_set(*static_cast<KORANETBKPCONF *>(array[i]))
		                                          : local_set(*static_cast<KORALOCALBKPCONF *>(array[i])));
	KORABackupConfFreeAll(array, count, type == BACKUP_TYPE_NETBKP ? 0 : 1);
	return sets;
}

bool has_break(const std::string &text) { return text.find_first_of("\r\n") != std::string::npos; }

// Writes `sets` into a fresh file at `path`; false when the writer refused one
// (then for a reason it gives).
bool write_sets(const std::string &path, const std::vector<Set> &sets) {
	::unlink(path.c_str());
	std::vector<std::string> names;
	for (const Set &set : sets) {
		std::vector<KeyValue> values;
		for (size_t i = 0; i < set.keys.size(); ++i)
			values.push_back({set.keys[i].c_str(), set.values[i].c_str()});
		kora::Status st = kora::backup::write_set(path.c_str(), 0600, nullptr, set.name.c_str(), values, "fuzz");
		if (!st.ok()) {
			bool breaks = has_break(set.name);
			for (const std::string &v : set.values)
				breaks = breaks || has_break(v);
			bool twice = false;
			for (const std::string &n : names)
				twice = twice || n == set.name;
			check(st.code() == KLIB_ERR_BAD_PARAMETER && (breaks || twice), "the writer refuses only what it must");
			return false;
		}
		names.push_back(set.name);
	}
	return true;
}

std::string contents(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

bool same(const std::vector<Set> &a, const std::vector<Set> &b) {
	if (a.size() != b.size())
		return false;
	for (size_t i = 0; i < a.size(); ++i)
		if (a[i].name != b[i].name || a[i].values != b[i].values)
			return false;
	return true;
}

void round_trip(const std::string &input, int type) {
	std::vector<Set> sets = read_sets(input, type);
	std::string first = (kora::fuzz::private_dir() / "first.conf").string();
	std::string second = (kora::fuzz::private_dir() / "second.conf").string();
	if (!write_sets(first, sets))
		return;
	std::vector<Set> again = read_sets(first, type);
	check(same(sets, again), "the sets written read back the same");
	check(write_sets(second, again), "what was read back writes");
	check(contents(first) == contents(second), "a second write gives the same bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 13)
		return 0;
	std::string input =
	    kora::fuzz::write_file("sets.conf", std::string_view(reinterpret_cast<const char *>(data), size));
	round_trip(input, BACKUP_TYPE_NETBKP);
	round_trip(input, BACKUP_TYPE_LOCALBKP);
	return 0;
}
