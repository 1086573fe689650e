// shadow_line.cpp - fuzzes the shadow line reader of the user cache: any line is read
// or refused, and the fields read are the line's own, in order.
#include <shadow.h>
#include <cstdlib>
#include <string>
#include "fuzz_support.hpp"
#include "kora/user.h"

using kora::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string line = kora::fuzz::as_text(data, size);
	void *pair = nullptr;
	int pair_size = 0;
	if (UserDBShadowUnpack(line.c_str(), &pair, &pair_size) == 0) {
		auto *sp = static_cast<struct spwd *>(pair);
		std::string prefix = std::string(sp->sp_namp) + ':' + sp->sp_pwdp + ':';
		check(line.compare(0, prefix.size(), prefix) == 0, "name and password are the line's first fields");
	}
	std::free(pair);
	return 0;
}
