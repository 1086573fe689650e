// mail_builtin_tags.cpp - the tags every mail gets: company and host name, the
// appliance's addresses and web addresses (with the DDNS name when it is kept up
// to date), the local date and time.
#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "ddns/ddns_internal.hpp"
#include "file/file_internal.hpp"
#include "hash/hash_internal.hpp"
#include "kora/net.h"
#include "mail/mail_builtin_tags.hpp"
#include "mail/mail_internal.hpp"
#include "net/net_internal.hpp"
#include "proc/date_time.hpp"

namespace kora::mail {

namespace {

// Interfaces listed for the addresses, and the size of each address list.
constexpr int kMaxInterfaces = 8;
constexpr size_t kListSize = 256;

// A settings value, or `fallback` when the key is absent or cannot be read (or does
// not fit `size` bytes).
std::string value_or(const char *path, const char *key, int size, const char *fallback) {
	std::string value(static_cast<size_t>(size), '\0');
	int got = 0;
	if (!file::get_key_value(path, key, value.data(), size, 0, &got).ok() || got <= 0)
		return fallback;
	value.resize(static_cast<size_t>(got - 1));
	return value;
}

// "mailfrom" of the defaults: "" when absent, "Kora Box" when unreadable.
std::string company_name() {
	char value[256] = {};
	int got = 0;
	if (!file::get_key_value(SZF_KORA_INFO_DEFAULTS, "mailfrom", value, sizeof value, 0, &got).ok())
		return "Kora Box";
	return got > 0 ? value : "";
}

std::string admin_port() { return value_or(SZF_KORA_INFO, "admin_port", 16, "5000"); }

// The IPv4 address of `name` as text; false when it has none or it is 0.0.0.0.
bool address_text(const char *name, char (&text)[INET_ADDRSTRLEN]) {
	uint32_t address = 0;
	uint32_t netmask = 0;
	if (!net::get_ipv4_addr_mask(name, &address, &netmask).ok() || address == 0)
		return false;
	return inet_ntop(AF_INET, &address, text, sizeof text) != nullptr;
}

// Whether DDNS updating is on: "ddns_update" is "yes" in any letter case.
bool ddns_is_on() {
	char value[512] = {};
	int got = 0;
	return file::get_key_value(SZF_KORA_INFO, "ddns_update", value, sizeof value, 0, &got).ok() &&
	       got > 0 && strcasecmp(value, "yes") == 0;
}

// The web address of the selected DDNS entry, appended when the entry was read
// whole and names a host: a partial or missing entry leaves no address that leads
// nowhere.
void append_ddns_address(AddressList *web) {
	if (!ddns_is_on())
		return;
	char select[1024] = {};
	int got = 0;
	if (!file::get_key_value(SZF_KORA_INFO, "ddns_select", select, sizeof select, 0, &got).ok() ||
	    got <= 0) {
		KORA_LOG_ERR("Failed to get ddns_select of /etc/korainfo.conf.");
		return;
	}
	KORADDNSCONFIG config;
	std::memset(&config, 0, sizeof config);
	ddns::Found found = ddns::Found::kNone;
	if (!ddns::read_config(select, &config, &found).ok() || found == ddns::Found::kPartial) {
		KORA_LOG_ERR("Failed to get DDNS info by select name %s.", select);
		return;
	}
	if (found != ddns::Found::kWhole || config.szHostname[0] == '\0')
		return;
	web->append(", http://" + std::string(config.szHostname) + ":" + admin_port() + "/");
}

Status set_tag(PKLIBSZHASH *tags, const char *tag, const std::string &value) noexcept {
	return hash::set_value(tags, tag, value.c_str());
}

}  // namespace

void AddressList::append(std::string_view entry) {
	// Whole entries only, in order: the first that does not fit ends the list.
	if (full_ || text_.size() + entry.size() >= kListSize) {
		full_ = true;
		return;
	}
	text_.append(entry);
}

void AddressList::drop_last_separator() {
	if (!text_.empty())
		text_.resize(text_.size() >= 2 ? text_.size() - 2 : 0);
}

std::string short_host_name() {
	char name[256] = {};
	if (gethostname(name, sizeof name - 1) != 0)
		return "";
	return std::string(name, std::strcspn(name, " .\t"));
}

Status list_addresses(const std::string &port, AddressList *addresses, AddressList *web) {
	KORANETIFINFO info[kMaxInterfaces];
	std::memset(info, 0, sizeof info);
	int count = 0;
	if (Status st = net::get_interface_info(info, kMaxInterfaces, KORA_NET_KIND_NO_SLAVE, &count);
	    !st.ok())
		return st;
	for (int i = 0; i < count; ++i) {
		char text[INET_ADDRSTRLEN];
		if (!address_text(info[i].szName, text))
			continue;
		addresses->append(std::string(text) + ", ");
		web->append("http://" + std::string(text) + ":" + port + "/, ");
	}
	addresses->drop_last_separator();
	web->drop_last_separator();
	return Status::Ok();
}

Status add_builtin_tags(PKLIBSZHASH *tags) {
	Status st = set_tag(tags, "%COMPANY_NAME%", company_name());
	if (st.ok())
		st = set_tag(tags, "%HOSTNAME%", short_host_name());
	if (!st.ok())
		return st;
	AddressList addresses;
	AddressList web;
	if (st = list_addresses(admin_port(), &addresses, &web); !st.ok())
		return st;
	append_ddns_address(&web);
	KLIBDATETIME now{};
	if (st = date_time_at(time(nullptr), &now); !st.ok())
		return st;
	char date[48];
	char clock[48];
	std::snprintf(date, sizeof date, "%d/%02d/%02d", now.iYear, now.iMonth, now.iDay);
	std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", now.iHour, now.iMinute, now.iSecond);
	for (const auto &[tag, value] : {std::pair<const char *, std::string>{"%IP_ADDR%", addresses.text()},
	                                 {"%HTTP_URL%", web.text()},
	                                 {"%DATE%", date},
	                                 {"%TIME%", clock}})
		if (st = set_tag(tags, tag, value); !st.ok())
			return st;
	return Status::Ok();
}

}  // namespace kora::mail
