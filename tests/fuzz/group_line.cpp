// group_line.cpp - fuzzes the group line reader of the group cache: any line is read
// or refused with the error set; a record read holds the line's name and members
// inside its block, without empty members or "nobody".
#include <cstring>
#include <string>
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/group.h"

using kora::fuzz::check;

namespace {

void check_inside(const KORAGROUP *group, const char *text) {
	const char *begin = reinterpret_cast<const char *>(group);
	const char *end = begin + group->cbAlloc;
	check(text >= begin && text < end, "string inside the record");
	check(std::memchr(text, '\0', static_cast<size_t>(end - text)) != nullptr, "string ends inside the record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	std::string line = kora::fuzz::as_text(data, size);
	KORAGROUP *group = nullptr;
	if (KORAGroupDBUnpack(line.c_str(), &group) != 0) {
		check(KLIBErrorGet() != 0, "a refused line sets the error");
		return 0;
	}
	check_inside(group, group->szName);
	check(line.compare(0, std::strlen(group->szName) + 1, std::string(group->szName) + ':') == 0,
	      "the name is the line's first field");
	for (char **member = group->rgszMember; *member != nullptr; ++member) {
		check_inside(group, *member);
		check(**member != '\0' && std::strcmp(*member, "nobody") != 0, "no empty member and no nobody");
	}
	KORAGroupFree(group);
	return 0;
}
