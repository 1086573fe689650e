// account_fixture.cpp - the small and the scale account fixtures, and the cache
// listings the tests compare.
#include "account/account_fixture.hpp"

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "kora/bdb.h"
#include "support/appliance.hpp"
#include "support/faults.hpp"

namespace kora::test {

namespace {

// The passwd text: ftp and ftp1 share uid 1031, alice's comment field holds ';' and ',', and bob
// through ftp1 leave that field empty.
const char kPasswd[] =
    "root:x:0:0:root:/root:/bin/sh\n"
    "www:x:500:500:web server:/var/www:/bin/false\n"
    "admin:x:1024:100:System default user:/var/services/homes/admin:/bin/sh\n"
    "guest:x:1025:100:Guest:/nonexist:/bin/false\n"
    "alice:x:1026:100:Alice;, Liddell:/var/services/homes/alice:/bin/sh\n"
    "bob:x:1027:100::/var/services/homes/bob:/bin/sh\n"
    "carol:x:1028:100::/var/services/homes/carol:/bin/sh\n"
    "dave:x:1029:100::/var/services/homes/dave:/bin/sh\n"
    "erin:x:1030:100::/var/services/homes/erin:/bin/sh\n"
    "ftp:x:1031:100::/var/services/homes/ftp:/bin/sh\n"
    "ftp1:x:1031:100::/var/services/homes/ftp1:/bin/sh\n";

// Builds the shadow text from one FixtureShadowLine per account, in the passwd order, so each of
// the eleven passwd users has exactly one shadow line.
std::string Shadow() {
	std::string text;
	for (const char *name : {"root", "www", "admin", "guest", "alice", "bob", "carol", "dave", "erin", "ftp", "ftp1"})
		text += FixtureShadowLine(name);
	return text;
}

// Settings lines exist for only five users (admin, alice, bob, ftp, ftp1); the other passwd users
// have none.
const char kUserConf[] =
    "#$_@UID__INDEX@_$1031$\n"
    "# record user misc, format \"user_name:user_privilege:user_mail\"\n"
    "admin:31:\n"
    "alice:0:alice@example.com\n"
    "bob:1:\n"
    "ftp:0:\n"
    "ftp1:0:ftp1@example.com\n";

// Each smb line carries the uid of that user's passwd line, so ftp and ftp1 both use 1031; root,
// www, guest, dave and erin get no line.
std::string SmbPasswd() {
	return FixtureSmbLine("admin", 1024) + FixtureSmbLine("alice", 1026) + FixtureSmbLine("bob", 1027) +
	       FixtureSmbLine("carol", 1028) + FixtureSmbLine("ftp", 1031) + FixtureSmbLine("ftp1", 1031);
}

// Groups ftp and ftp1 share gid 70000, and both list alice.
const char kGroup[] =
    "#$_@GID__INDEX@_$65537$\n"
    "root:x:0:\n"
    "users:x:100:alice,bob\n"
    "admins:x:101:admin\n"
    "staff:x:65536:alice,carol\n"
    "dev:x:65537:bob,dave\n"
    "ftp:x:70000:alice\n"
    "ftp1:x:70000:alice\n";

const char kGroupDesc[] =
    "staff:Staff members\n"
    "dev:Developers\n"
    "ftp:FTP users\n"
    "ftp1:FTP users too\n";

}  // namespace

// A function-local static, built on the first call and returned by reference, so Shadow() and
// SmbPasswd() run only once.
const std::vector<std::pair<std::string, std::string>> &SmallAccountFiles() {
	static const std::vector<std::pair<std::string, std::string>> files = {
	    {"/etc/passwd", kPasswd},
	    {"/etc/shadow", Shadow()},
	    {"/etc/korauser.conf", kUserConf},
	    {"/usr/kora/etc/private/smbpasswd", SmbPasswd()},
	    {"/etc/group", kGroup},
	    {"/etc/group_desc", kGroupDesc},
	};
	return files;
}

void WriteSmallFixture() {
	for (const auto &[path, content] : SmallAccountFiles()) {
		// Only the shadow and smbpasswd files get mode 0600; every other account file gets 0644.
		bool secret = path == "/etc/shadow" || path.ends_with("smbpasswd");
		WriteFile(path, content, secret ? 0600 : 0644);
	}
	// Writes three domain users and two domain groups, each line as name:id.
	WriteFile("/usr/kora/etc/private/domain_user", "CORP\\jdoe:1234\nCORP\\asmith:1235\nCORP\\mbrown:1236\n");
	WriteFile("/usr/kora/etc/private/domain_group", "CORP\\domain users:513\nCORP\\admins:512\n");
	WriteDomainSettings(true, true);
}

std::vector<std::string> CacheRecords(const std::string &path, bool duplicates) {
	std::vector<std::string> records;
	// The duplicates flag must match how the cache file was created. The uid and id indexes pass
	// true.
	KORABDB *db = KORABDbOpen(path.c_str(), O_RDWR, duplicates ? KORA_BDB_DUPLICATES : 0);
	if (db == nullptr)
		return records;
	// key and value start null and are freed once, after the last cursor call.
	void *key = nullptr, *value = nullptr;
	int cb_key = 0, cb_value = 0;
	// Copies size bytes and turns each NUL into the two characters backslash and zero. For
	// example, a key "BOB" plus its NUL, size 4, shows as "BOB\0".
	auto shown = [](const void *data, int size) {
		std::string text;
		for (int i = 0; i < size; ++i) {
			char c = static_cast<const char *>(data)[i];
			text += c == '\0' ? std::string("\\0") : std::string(1, c);
		}
		return text;
	};
	// The cursor is set to the first record, then to the next one after each read. The walk stops
	// at the first nonzero return from KORABDbCursorGet.
	KORABDbCursorSetType(db, KORA_BDB_CURSOR_FIRST);
	while (KORABDbCursorGet(db, 0, &key, &cb_key, &value, &cb_value) == 0) {
		records.push_back(shown(key, cb_key) + "=" + shown(value, cb_value));
		KORABDbCursorSetType(db, KORA_BDB_CURSOR_NEXT);
	}
	KORABDbFree(key);
	KORABDbFree(value);
	KORABDbClose(db);
	return records;
}

std::string BuildFilePath(const std::string &stem, const std::string &file) {
	std::vector<std::string> dirs = TmpFilesStartingWith(stem + ".build.");
	// When several build directories exist, the first name DirNames lists is used.
	return dirs.empty() ? std::string() : "/tmp/" + dirs.front() + "/" + file;
}

std::vector<std::string> TmpFilesStartingWith(const std::string &prefix) {
	std::vector<std::string> names;
	for (const std::string &name : DirNames("/tmp"))
		if (name.starts_with(prefix))
			names.push_back(name);
	return names;
}

UserRecord GetUser(KORAUSERDB *db, const std::string &upper_name) {
	KORAUSER *user = nullptr;
	if (KORAUserDBGet(db, upper_name.c_str(), &user) != 0) {
		// The record the failed lookup may have set is freed before an empty holder is returned.
		KORAUserFree(user);
		return UserRecord();
	}
	return UserRecord(user);
}

namespace {

// A cache's files, each listing prefixed with its suffix; the domain load time is
// left out (it is the time of the build).
std::vector<std::string> Records(const std::string &prefix, std::initializer_list<std::pair<const char *, bool>> files) {
	// Each kept record is prefixed by its file suffix and a space, e.g. ".name.0966 BOB\0=...".
	// Records whose key is the expire time are skipped.
	std::vector<std::string> all;
	for (const auto &[suffix, duplicates] : files)
		for (const std::string &record : CacheRecords(prefix + suffix, duplicates))
			if (!record.starts_with("#KORA@EXPIRE@TIME="))
				all.push_back(std::string(suffix) + " " + record);
	return all;
}

}  // namespace

// Of the five user files, only the uid index is read with duplicates.
std::vector<std::string> UserCacheRecords(const std::string &prefix) {
	return Records(prefix, {{".name.0966", false}, {".uid.0966", true}, {".smb.0966", false},
	                        {".misc.0966", false}, {".shadow.0966", false}});
}

std::vector<std::string> GroupCacheRecords(const std::string &prefix) {
	return Records(prefix, {{".name.0966", false}, {".id.0966", true}, {".desc.0966", false}});
}

std::vector<std::string> Lines(const std::string &path) {
	std::vector<std::string> lines;
	std::istringstream in(ReadFile(path));
	// getline drops each newline, and a final newline adds no empty line.
	for (std::string line; std::getline(in, line);)
		lines.push_back(line);
	return lines;
}

}  // namespace kora::test
