// wins_query1.cpp - KORAWinsQuery1: the Windows domain the appliance belongs to (if
// any), from section "global" of smb.conf, and whether the file-sharing service runs.
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "file/file_internal.hpp"
#include "kora/hash.h"
#include "kora/wins.h"
#include "wins/run_samba.hpp"
#include "wins/wins_internal.hpp"

namespace {

using kora::Status;

constexpr char kSmbConf[] = "/usr/kora/etc/smb.conf";
constexpr char kGlobalSection[] = "global";
// The string area the section is read into.
constexpr int kSectionArea = 1024;

struct HashFree {
	void operator()(KLIBSZHASH *hash) const noexcept { KLIBSzHashFree(hash); }
};
using HashPtr = std::unique_ptr<KLIBSZHASH, HashFree>;

// What the query answers, gathered before any output is written.
struct Answer {
	const char *name = nullptr;  // points into the section hash
	bool member = false;
	bool runs = false;
};

Status read_global_section(HashPtr *section) noexcept {
	PKLIBSZHASH hash = KLIBSzHashAlloc(kSectionArea);
	if (hash == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	Status st = kora::guarded([&] { return kora::file::get_section(kSmbConf, kGlobalSection, &hash); });
	section->reset(hash);  // the reader may have moved it, also when it failed
	if (!st.ok())
		KORA_LOG_ERR("KLIBFileGetSection failed [%X]!!", static_cast<unsigned>(st.code()));
	return st;
}

Status key_value(const KLIBSZHASH *section, const char *key, const char **value) noexcept {
	*value = SzKLIBSzHashGetValue(section, key);
	if (*value == nullptr) {
		KORA_LOG_ERR("key [%s] not found or error!!", key);
		return Status::Fail(KLIB_ERR_NOT_FOUND);
	}
	return Status::Ok();
}

// "ads" names the realm, every other security value the workgroup; only "ads" and
// "domain" (exactly, in lower case) make the appliance a member.
Status read_membership(const KLIBSZHASH *section, Answer *answer) noexcept {
	const char *security = nullptr;
	Status status = key_value(section, "security", &security);
	if (!status.ok())
		return status;
	const bool ads = std::strcmp(security, "ads") == 0;
	answer->member = ads || std::strcmp(security, "domain") == 0;
	return key_value(section, ads ? "realm" : "workgroup", &answer->name);
}

void write_name(char *buffer, int size, const char *name) noexcept {
	std::memset(buffer, 0, static_cast<size_t>(size));
	std::strncpy(buffer, name, static_cast<size_t>(size) - 1);
}

}  // namespace

Status kora::wins::query_domain(char *name, int size, bool *member, bool *runs) noexcept {
	HashPtr section;
	Answer answer;
	Status status = read_global_section(&section);
	if (status.ok())
		status = read_membership(section.get(), &answer);
	if (status.ok() && runs != nullptr)
		status = run_samba_state(&answer.runs);
	if (!status.ok())
		return status;
	write_name(name, size, answer.name);
	*member = answer.member;
	if (runs != nullptr)
		*runs = answer.runs;
	return Status::Ok();
}

extern "C" KORA_EXPORT int KORAWinsQuery1(char *szName, int cbName, int *pfMember, int *pfRunSamba) {
	if (szName == nullptr || cbName <= 0 || pfMember == nullptr) {
		KORA_SET_ERROR(KLIB_ERR_BAD_PARAMETER);
		return -1;
	}
	bool member = false, runs = false;
	Status status = kora::wins::query_domain(szName, cbName, &member, pfRunSamba != nullptr ? &runs : nullptr);
	if (!status.ok())
		return KORA_FAIL(status);
	*pfMember = member ? 1 : 0;
	if (pfRunSamba != nullptr)
		*pfRunSamba = runs ? 1 : 0;
	return 0;
}
