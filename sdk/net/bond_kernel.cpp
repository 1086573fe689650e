// bond_kernel.cpp - reading a bond's files that the bonding driver keeps under /sys
// and /proc/net.
#include "net/bond_kernel.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fd.hpp"
#include "core/report.hpp"
#include "str/str_internal.hpp"

namespace kora::net {

namespace {

constexpr const char *kSysClassNet = "/sys/class/net";
constexpr const char *kProcNetBonding = "/proc/net/bonding";
// The driver's files hold one line; a page is what sysfs ever returns.
constexpr size_t kLineSize = 4096;

struct ModeText {
	const char *text;  // the beginning of the mode file's line
	int mode;
};
constexpr ModeText kModes[] = {
	{"802.3ad 4", KORA_BOND_MODE_8023AD},
	{"balance-alb 6", KORA_BOND_MODE_BALANCE_ALB},
	{"active-backup 1", KORA_BOND_MODE_ACTIVE_BACKUP},
};

constexpr const char *kPartnerPrefix = "\tPartner Mac Address: ";
constexpr const char *kNoAddress = "00:00:00:00:00:00";

std::string bonding_file(const char *bond, const char *file) {
	return std::string(kSysClassNet) + "/" + bond + "/bonding/" + file;
}

bool starts_with(const std::string &text, const char *prefix) {
	return text.compare(0, strlen(prefix), prefix) == 0;
}

// Whether the rest of a partner line (after the prefix) names a partner.
bool names_partner(const std::string &line) {
	size_t at = line.find_first_not_of(" \t\r\n", strlen(kPartnerPrefix));
	if (at == std::string::npos)
		return false;
	std::string address = line.substr(at);
	address.erase(address.find_last_not_of(" \t\r\n") + 1);
	return !address.empty() && address != kNoAddress;
}

}  // namespace

bool is_interface_name(const char *name) noexcept {
	if (name == nullptr)
		return false;
	size_t len = strnlen(name, KORA_NET_NAME_SIZE);
	if (len == 0 || len >= KORA_NET_NAME_SIZE || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
		return false;
	return strspn(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-:") == len;
}

bool bond_name_fits(const char *name) noexcept {
	return name != nullptr && strnlen(name, KORA_NET_NAME_SIZE) < KORA_NET_NAME_SIZE;
}

Status read_first_line(const char *path, std::string *line) {
	UniqueFile in(robust_fopen(path, "r"));
	if (!in)
		return Status::FromErrno(KLIB_ERR_OPEN);
	char buf[kLineSize];
	errno = 0;
	if (fgets(buf, sizeof(buf), in.get()) == nullptr) {
		if (ferror(in.get()))
			return Status::Fail(KLIB_ERR_READ, errno != 0 ? errno : EIO);
		buf[0] = '\0';
	}
	*line = buf;
	if (!line->empty() && line->back() == '\n')
		line->pop_back();
	return Status::Ok();
}

Status read_slave_names(const char *bond, PKLIBSZLIST *list, int *count) {
	return read_slave_names_file(bonding_file(bond, "slaves").c_str(), list, count);
}

Status read_slave_names_file(const char *path, PKLIBSZLIST *list, int *count) {
	std::string line;
	Status st = read_first_line(path, &line);
	if (!st.ok())
		return st;
	int n = 0;
	if (Status tokenized = str::tokens(line.c_str(), " \t\n", list, &n); !tokenized.ok())
		return tokenized;
	*count = n;
	return Status::Ok();
}

Status read_bond_mode(const char *bond, int *mode) {
	return read_bond_mode_file(bonding_file(bond, "mode").c_str(), mode);
}

Status read_bond_mode_file(const char *path, int *mode) {
	std::string line;
	Status st = read_first_line(path, &line);
	if (!st.ok())
		return st;
	if (line.empty())
		return Status::Fail(KLIB_ERR_READ);
	*mode = KORA_BOND_MODE_NONE;
	for (const ModeText &m : kModes)
		if (starts_with(line, m.text))
			*mode = m.mode;
	if (*mode == KORA_BOND_MODE_NONE)
		KORA_LOG_ERR("Non-supported bonding mode [%s]", line.c_str());
	return Status::Ok();
}

Status read_no_partner(const char *bond, int *no_partner, bool *absent) {
	std::string path = std::string(kProcNetBonding) + "/" + bond;
	return read_no_partner_file(path.c_str(), no_partner, absent);
}

Status read_no_partner_file(const char *path, int *no_partner, bool *absent) {
	*no_partner = 1;
	*absent = false;
	UniqueFile in(robust_fopen(path, "r"));
	if (!in) {
		*absent = true;
		return Status::Ok();
	}
	char buf[kLineSize];
	errno = 0;
	while (fgets(buf, sizeof(buf), in.get()) != nullptr) {
		std::string line = buf;
		if (starts_with(line, kPartnerPrefix)) {
			*no_partner = names_partner(line) ? 0 : 1;
			return Status::Ok();
		}
	}
	if (ferror(in.get()))
		return Status::Fail(KLIB_ERR_READ, errno != 0 ? errno : EIO);
	return Status::Ok();
}

}  // namespace kora::net
