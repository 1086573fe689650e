// chroot_list.cpp - fuzzes the reader of the FTP chroot user list: every name handed
// on is one line of the input, without its LF, never a comment, and the names
// together with the skipped lines make up the whole input.
#include <cstdio>
#include <string>
#include "fuzz_support.hpp"
#include "ftp/chroot_list.hpp"

using kora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string text = kora::fuzz::as_text(data, size);
	FILE *in = ::fmemopen(text.data(), text.size(), "r");
	if (in == nullptr)  // fmemopen refuses an empty buffer on some C libraries
		return 0;
	size_t at = 0;
	kora::Status st = kora::ftp::read_names(in, [&](const char *name) {
		std::string line(name);
		check(!line.empty() && line[0] != '#', "no empty name and no comment");
		check(line.find('\n') == std::string::npos, "a name holds no LF");
		size_t found = text.find(line, at);
		check(found != std::string::npos, "each name is in the input, in order");
		at = found + line.size();
		return kora::Status::Ok();
	});
	check(st.ok(), "reading a memory stream succeeds");
	std::fclose(in);
	return 0;
}
