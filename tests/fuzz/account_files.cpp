// account_files.cpp - fuzzes the build of the user and group caches from the
// account files and their dump, inside the appliance sandbox (the files and the
// caches live at their fixed paths). The input holds the files one after the
// other, separated by NUL bytes: passwd, shadow, korauser.conf, smbpasswd, group,
// group_desc. A cache built dumps; the cache built again from that dump dumps to
// the same bytes; and no account named by a line of a file is lost by a dump.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include "appliance_files.hpp"
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/group.h"
#include "kora/user.h"

using kora::fuzz::check;

namespace {

const char *const kUserFiles[] = {SZF_USER_PASSWD, SZF_USER_SHADOW, SZF_USER_CONF, SZF_USER_SMBPASSWD};
const char *const kGroupFiles[] = {SZF_GROUP, SZF_GROUP_DESC};

std::string contents(const char *const *paths, size_t count) {
	std::string all;
	for (size_t i = 0; i < count; ++i)
		all += kora::fuzz::read_path(paths[i]) + '\0';
	return all;
}

// The first fields of the lines of a file that name an account: not comments,
// holding a ':' after a name.
std::set<std::string> names_of(std::string_view file) {
	std::set<std::string> names;
	while (!file.empty()) {
		size_t lf = file.find('\n');
		std::string_view line = file.substr(0, lf);
		file = lf == std::string_view::npos ? std::string_view() : file.substr(lf + 1);
		size_t colon = line.find(':');
		if (!line.empty() && line[0] != '#' && colon != std::string_view::npos && colon > 0)
			names.emplace(line.substr(0, colon));
	}
	return names;
}

bool includes(const std::set<std::string> &all, const std::set<std::string> &part) {
	for (const std::string &name : part)
		if (all.count(name) == 0) {
			std::fprintf(stderr, "lost: [%s]\n", name.c_str());
			return false;
		}
	return true;
}

// Rebuilds the user cache from the files and dumps it: false when the build
// failed (the error set).
bool user_round() {
	if (KORAUserDBRebuild() != 0) {
		check(KLIBErrorGet() != 0, "a failed user build sets the error");
		return false;
	}
	KORAUSERDB *db = KORAUserDBOpenDefault();
	check(db != nullptr, "a user cache built opens");
	check(KORAUserDBDump(db) == 0, "a user cache built dumps");
	KORAUserDBClose(db);
	return true;
}

bool group_round() {
	if (KORAGroupDBRebuild() != 0) {
		check(KLIBErrorGet() != 0, "a failed group build sets the error");
		return false;
	}
	KORAGROUPDB *db = KORAGroupDBOpenDefault();
	check(db != nullptr, "a group cache built opens");
	check(KORAGroupDBDump(db) == 0, "a group cache built dumps");
	KORAGroupDBClose(db);
	return true;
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
	std::string_view input(reinterpret_cast<const char *>(data), size);
	std::vector<std::string_view> parts;
	for (size_t i = 0; i < 6; ++i) {
		size_t nul = input.find('\0');
		parts.push_back(input.substr(0, nul));
		input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
	}
	const char *const paths[] = {SZF_USER_PASSWD, SZF_USER_SHADOW, SZF_USER_CONF,
	                             SZF_USER_SMBPASSWD, SZF_GROUP, SZF_GROUP_DESC};
	for (size_t i = 0; i < 6; ++i)
		kora::fuzz::write_path(paths[i], parts[i], i == 1 || i == 3 ? 0600 : 0644);
	if (user_round()) {
		std::string first = contents(kUserFiles, 4);
		if (!includes(names_of(kora::fuzz::read_path(SZF_USER_PASSWD)), names_of(parts[0])))
			std::fprintf(stderr, "passwd as dumped:\n%s\n", kora::fuzz::read_path(SZF_USER_PASSWD).c_str());
		check(includes(names_of(kora::fuzz::read_path(SZF_USER_PASSWD)), names_of(parts[0])),
		      "no passwd account is lost");
		check(user_round(), "the user dump builds");
		check(contents(kUserFiles, 4) == first, "a second user dump gives the same bytes");
	}
	if (group_round()) {
		std::string first = contents(kGroupFiles, 2);
		if (!includes(names_of(kora::fuzz::read_path(SZF_GROUP)), names_of(parts[4])))
			std::fprintf(stderr, "group as dumped:\n%s\n", kora::fuzz::read_path(SZF_GROUP).c_str());
		check(includes(names_of(kora::fuzz::read_path(SZF_GROUP)), names_of(parts[4])), "no group is lost");
		check(group_round(), "the group dump builds");
		check(contents(kGroupFiles, 2) == first, "a second group dump gives the same bytes");
	}
	return 0;
}
