// domain_list.cpp - fuzzes the loader of the domain user list into a name file of
// the user cache: the input is the list. Every record loaded must read back as a
// passwd line whose name is the record's key, as the user walk reads it.
#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include "account/account_internal.hpp"
#include "fuzz_support.hpp"
#include "kora/bdb.h"
#include <fcntl.h>
#include "kora/user.h"

using kora::fuzz::check;

namespace {

// A pair the walk fills, freed at the end.
struct Pair {
	void *data = nullptr;
	int size = 0;
	~Pair() { std::free(data); }
};

// Checks one loaded record: its value is a passwd line naming the key.
void check_record(const Pair &key, const Pair &value) {
	const char *text = static_cast<const char *>(value.data);
	check(value.size > 0 && text[value.size - 1] == '\0', "the value ends with its NUL");
	Pair parsed;
	check(UserDBPasswdUnpack(text, &parsed.data, &parsed.size) == 0, "a loaded name reads back as a passwd line");
	std::string upper;
	check(kora::account::upper_key(static_cast<const struct passwd *>(parsed.data)->pw_name, &upper).ok(),
	      "the line's name has a key");
	check(upper == static_cast<const char *>(key.data), "the line's name is the record's key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 14)
		return 0;
	std::string list =
	    kora::fuzz::write_file("domain_user_list", std::string_view(reinterpret_cast<const char *>(data), size));
	std::string cache = (kora::fuzz::private_dir() / "names.db").string();
	::unlink(cache.c_str());
	KORABDB *names = KORABDbOpen(cache.c_str(), O_RDWR | O_CREAT, 0);
	check(names != nullptr, "the name file opens");
	kora::account::DomainList domain{list.c_str(), kora::account::kUserDomainList.fields, "nothing"};
	if (kora::account::load_domain_list(names, domain, kora::account::DomainState::kUnknown).ok()) {
		Pair key, value;
		while (KORABDbCursorGet(names, KORA_BDB_SKIP_CONTROL, &key.data, &key.size, &value.data, &value.size) == 0) {
			check_record(key, value);
			KORABDbCursorSetType(names, KORA_BDB_CURSOR_NEXT);
		}
	}
	KORABDbClose(names);
	return 0;
}
