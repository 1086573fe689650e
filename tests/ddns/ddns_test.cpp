// Tests of the DDNS settings reader: whole, partial and absent entries, cut names
// and values, and a missing settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kora/ddns.h"
#include "kora/error.h"
#include "support/appliance.hpp"

using namespace kora::test;

namespace {

constexpr char kDdnsConf[] = "/etc/ddns.conf";

const std::string kLong(200, 'h');

const std::string kFile =
    "[Provider]\n"
    "hostname=nas.example.net\n"
    "username=\"alice\"\n"
    "passwd = p%sw=rd\n"
    "[NoUser]\n"
    "hostname=n.example.org\n"
    "passwd=secret\n"
    "[Empty]\n"
    "[AVeryLongSectionNameIndeed]\n"
    "hostname=" + kLong + "\n"
    "username=u\n"
    "passwd=p\n";

struct Case {
	const char *label;
	const char *name;
	int result;
	int code;  // the error code after a result of 0 or -1
	const char *sz_name;
	std::string hostname;
	const char *username;
	const char *passwd;
};

const Case kCases[] = {
    {"whole entry", "Provider", 1, 0, "Provider", "nas.example.net", "alice", "p%sw=rd"},
    {"entry without username", "NoUser", -1, KLIB_ERR_NOT_FOUND, "NoUser", "n.example.org", "",
     "secret"},
    {"entry without keys", "Empty", 0, KLIB_ERR_NOT_FOUND, "", "", "", ""},
    {"no such entry", "Other", 0, KLIB_ERR_NOT_FOUND, "", "", "", ""},
    {"names are case-sensitive", "provider", 0, KLIB_ERR_NOT_FOUND, "", "", "", ""},
    {"long name and value cut", "AVeryLongSectionNameIndeed", 1, 0, "AVeryLongSectio",
     kLong.substr(0, 127), "u", "p"},
};

TEST(DdnsConfigGet, ReadsEntriesAsTheFileHoldsThem) {
	WriteFile(kDdnsConf, kFile);
	for (const Case &c : kCases) {
		SCOPED_TRACE(c.label);
		KORADDNSCONFIG config;
		std::memset(&config, 0, sizeof config);
		KLIBErrorSet(0, "", 0);
		EXPECT_EQ(KORADDNSConfigGet(c.name, &config), c.result);
		if (c.result != 1) {
			EXPECT_EQ(KLIBErrorGet(), c.code);
		}
		EXPECT_STREQ(config.szName, c.sz_name);
		EXPECT_EQ(config.szHostname, c.hostname);
		EXPECT_STREQ(config.szUsername, c.username);
		EXPECT_STREQ(config.szPasswd, c.passwd);
		if (c.result == 0) {
			KORADDNSCONFIG zero;
			std::memset(&zero, 0, sizeof zero);
			EXPECT_EQ(std::memcmp(&config, &zero, sizeof config), 0) << "record touched";
		}
	}
	EXPECT_EQ(sizeof(KORADDNSCONFIG), 400u);
}

TEST(DdnsConfigGet, MissingFileOrArgumentIsAFailure) {
	KORADDNSCONFIG config;
	std::memset(&config, 0, sizeof config);
	EXPECT_EQ(KORADDNSConfigGet("Provider", &config), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_OPEN);
	EXPECT_STREQ(config.szName, "");
	EXPECT_TRUE(SyslogContains("Failed to get section from /etc/ddns.conf by name Provider , ret=-1"));
	EXPECT_EQ(KORADDNSConfigGet(nullptr, &config), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORADDNSConfigGet("Provider", nullptr), -1);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
}

}  // namespace
