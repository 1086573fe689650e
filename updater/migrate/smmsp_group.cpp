// smmsp_group.cpp - pre-flash step: user admin becomes a member of group smmsp in
// /etc/group, placed before nobody when nobody is a member, else last. The member
// list is parsed: only a member named exactly admin counts as admin, and every
// other member stays. The step holds LOCK_GR exclusive from the read to the write, as
// the group writers do (migrate/config/account_locks.h). Failures are logged only.
#include <optional>
#include <string>
#include <vector>

#include "kora/error.h"
#include "kora/file.h"
#include "kora/lock.h"
#include "migrate/config/account_locks.h"
#include "report/log.h"
#include "stages.h"

namespace {

using kora::updater::kDriverSource;

constexpr const char *kStep = "CheckAndUpdateSmmspGroup";
constexpr const char *kGroupFile = "/etc/group";
constexpr const char *kSmmspHead = "smmsp:";
constexpr const char *kAdmin = "admin";
constexpr const char *kNobody = "nobody";
constexpr int kMemberField = 3;  // name:password:gid:members

std::vector<std::string> split_members(const std::string &list) {
	std::vector<std::string> members;
	if (list.empty())
		return members;
	size_t start = 0, comma;
	while ((comma = list.find(',', start)) != std::string::npos) {
		members.push_back(list.substr(start, comma - start));
		start = comma + 1;
	}
	members.push_back(list.substr(start));
	return members;
}

// Where the member list of a group line starts; npos when the line has no
// member field.
size_t member_list_start(const std::string &line) {
	size_t pos = 0;
	for (int field = 0; field < kMemberField; ++field) {
		pos = line.find(':', pos);
		if (pos == std::string::npos)
			return pos;
		++pos;
	}
	return pos;
}

// The line with admin among its members; nullopt when admin is a member already.
std::optional<std::string> with_admin(const std::string &head, const std::string &list) {
	std::vector<std::string> members = split_members(list);
	std::vector<std::string>::iterator at = members.end();
	for (auto it = members.begin(); it != members.end(); ++it) {
		if (*it == kAdmin)
			return std::nullopt;
		if (*it == kNobody && at == members.end())
			at = it;
	}
	members.insert(at, kAdmin);
	std::string line = head;
	for (size_t i = 0; i < members.size(); ++i)
		line += (i == 0 ? "" : ",") + members[i];
	return line;
}

}  // namespace

int CheckAndUpdateSmmspGroup(void) {
	kora::updater::AccountLocks locks(LOCK_GR | KLIB_LOCK_EXCLUSIVE);
	if (!locks.held())
		return 0;  // logged
	char szLine[1024];
	if (KLIBFileGetLine(kGroupFile, kSmmspHead, szLine, sizeof(szLine), OP_MATCH_HEAD) < 1) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "KLIBFileGetLine() failed! file=[%s] key=[%s] errno=[0x%04X]", kGroupFile,
		              kSmmspHead, static_cast<unsigned>(KLIBErrorGet()));
		return 0;
	}
	std::string line(szLine);
	size_t list = member_list_start(line);
	if (list == std::string::npos) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "the line [%s] of %s has no member list, left as it is", szLine, kGroupFile);
		return 0;
	}
	std::optional<std::string> updated = with_admin(line.substr(0, list), line.substr(list));
	if (!updated)
		return 0;
	if (KLIBFileSetLine(kGroupFile, kSmmspHead, updated->c_str(), OP_MATCH_HEAD) < 0)
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_STEP_LINE(kDriverSource, kStep),
		              "KLIBFileSetLine() write %s failed! key=[%s] errno=[0x%04X]", kGroupFile,
		              kSmmspHead, static_cast<unsigned>(KLIBErrorGet()));
	return 0;
}
