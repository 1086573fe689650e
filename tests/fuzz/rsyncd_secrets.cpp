// rsyncd_secrets.cpp - fuzzes the reader of a user's network-backup secret, inside
// the appliance sandbox (the secrets file has a fixed path), given the secrets
// file: a secret read is the text after "name:" of the first line that starts with
// it, cut to the caller's buffer; a user without such a line is not found.
#include <cstring>
#include <string>
#include <string_view>
#include "appliance_files.hpp"
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/netbkp.h"

using kora::fuzz::check;

namespace {

// The first line of `file` starting with `key` (without its LF), or false.
bool first_line_with(std::string_view file, const std::string &key, std::string *line) {
	while (!file.empty()) {
		size_t lf = file.find('\n');
		std::string_view text = file.substr(0, lf);
		file = lf == std::string_view::npos ? std::string_view() : file.substr(lf + 1);
		if (text.starts_with(key)) {
			line->assign(text);
			return true;
		}
	}
	return false;
}

void check_user(std::string_view file, const char *user, const char *in_file) {
	char secret[64];
	std::memset(secret, 0x55, sizeof secret);
	int result = KORANetBackupGetServerPasswd(user, secret, sizeof secret);
	std::string line;
	std::string key = std::string(in_file) + ':';
	if (!first_line_with(file, key, &line)) {
		check(result == -1 && KLIBErrorGet() == KLIB_ERR_NOT_FOUND, "a user without a line is not found");
		return;
	}
	if (result != 0) {
		check(KLIBErrorGet() != 0, "a failure sets the error");
		return;
	}
	check(std::memchr(secret, '\0', sizeof secret) != nullptr, "the secret ends inside the buffer");
	std::string expected = line.substr(key.size());
	expected = expected.substr(0, expected.find('\0'));
	std::string got = secret;
	check(got == expected.substr(0, sizeof secret - 1), "the secret is the text after the name");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 13)
		return 0;
	kora::fuzz::note_input(data, size);
	std::string_view file(reinterpret_cast<const char *>(data), size);
	kora::fuzz::write_path(SZF_RSYNCD_SECRETS, file, 0640);
	check_user(file, "bob", "bob");
	check_user(file, "admin", "root");
	check_user(file, "jim", "jim");
	return 0;
}
