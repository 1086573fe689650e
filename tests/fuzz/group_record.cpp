// group_record.cpp - fuzzes the group record round trip of the group cache, inside
// the appliance sandbox (the packer filters the members through the user cache at
// its fixed path), given a group line: a record read back packs; that line reads
// back to the same name and gid, members the user cache knows kept in their
// order (in the case it stores them), and packs to the same bytes.
#include <grp.h>
#include <cstdlib>
#include <strings.h>
#include <cstring>
#include <string>
#include <vector>
#include "appliance_files.hpp"
#include "fuzz_support.hpp"
#include "kora/error.h"
#include "kora/group.h"

using kora::fuzz::check;

namespace {

struct Pair {
	void *data = nullptr;
	int size = 0;
	~Pair() { std::free(data); }
};

std::vector<std::string> members_of(const KORAGROUP &g) {
	std::vector<std::string> members;
	for (char **m = g.rgszMember; *m != nullptr; ++m)
		members.emplace_back(*m);
	return members;
}

// The group line the packer writes of a record; false when it refused (the error set).
bool pack(const KORAGROUP &g, std::string *line) {
	struct group unix_group {};
	unix_group.gr_name = g.szName;
	unix_group.gr_gid = static_cast<gid_t>(g.gid);
	unix_group.gr_mem = g.rgszMember;
	Pair out;
	int length = KORAGroupDBPackFromUnix(&unix_group, &out.data, &out.size);
	if (length < 0) {
		check(KLIBErrorGet() != 0, "a refused pack sets the error");
		return false;
	}
	check(length > 0 && length <= out.size && static_cast<const char *>(out.data)[length - 1] == '\0',
	      "the line ends inside its buffer");
	line->assign(static_cast<const char *>(out.data), static_cast<size_t>(length - 1));
	return true;
}

// Whether `part` is `all` with some entries left out, in the same order (a name
// may come back in the case the user cache stores it).
bool ordered_subset(const std::vector<std::string> &part, const std::vector<std::string> &all) {
	size_t at = 0;
	for (const std::string &m : part) {
		while (at < all.size() && strcasecmp(all[at].c_str(), m.c_str()) != 0)
			++at;
		if (at == all.size())
			return false;
		++at;
	}
	return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
	kora::fuzz::write_account_files();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 12)
		return 0;
	kora::fuzz::note_input(data, size);
	std::string text = kora::fuzz::as_text(data, size);
	KORAGROUP *first = nullptr;
	if (KORAGroupDBUnpack(text.c_str(), &first) != 0) {
		check(KLIBErrorGet() != 0, "a refused line sets the error");
		return 0;
	}
	std::string line;
	if (pack(*first, &line)) {
		KORAGROUP *second = nullptr;
		check(KORAGroupDBUnpack(line.c_str(), &second) == 0, "a packed line reads back");
		check(std::strcmp(second->szName, first->szName) == 0 && second->gid == first->gid,
		      "the name and gid read back");
		check(ordered_subset(members_of(*second), members_of(*first)), "members kept in their order");
		std::string again;
		check(pack(*second, &again) && again == line, "a second pack gives the same bytes");
		KORAGroupFree(second);
	}
	KORAGroupFree(first);
	return 0;
}
