// passwd_line.cpp - fuzzes the passwd line reader of the user cache and the writer
// against it: a line read back writes a line that reads to the same fields (the
// password field is always "x") and writes to the same bytes.
#include <pwd.h>
#include <cstdlib>
#include <string>
#include "fuzz_support.hpp"
#include "kora/user.h"

using kora::fuzz::check;

namespace {

// A growing pair that frees its block.
struct Pair {
	void *data = nullptr;
	int size = 0;
	~Pair() { std::free(data); }
};

std::string fields_of(const struct passwd *pw) {
	return std::string(pw->pw_name) + '\n' + std::to_string(pw->pw_uid) + '\n' + std::to_string(pw->pw_gid) +
	       '\n' + pw->pw_gecos + '\n' + pw->pw_dir + '\n' + pw->pw_shell;
}

std::string pack(const struct passwd *pw) {
	Pair line;
	int length = KORAUserDBPack(pw, &line.data, &line.size);
	check(length > 0 && length <= line.size, "a record read back packs within its buffer");
	return std::string(static_cast<const char *>(line.data), static_cast<size_t>(length - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string line = kora::fuzz::as_text(data, size);
	Pair first;
	if (UserDBPasswdUnpack(line.c_str(), &first.data, &first.size) != 0)
		return 0;
	auto *pw = static_cast<struct passwd *>(first.data);
	std::string fields = fields_of(pw);
	std::string packed = pack(pw);
	Pair second;
	check(UserDBPasswdUnpack(packed.c_str(), &second.data, &second.size) == 0, "a written line reads back");
	auto *again = static_cast<struct passwd *>(second.data);
	check(fields_of(again) == fields, "nothing read is lost");
	check(pack(again) == packed, "a second write is byte-identical");
	return 0;
}
