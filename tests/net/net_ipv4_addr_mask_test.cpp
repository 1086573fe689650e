// Tests of the IPv4 address query on real interfaces of the sandbox: the address
// and the netmask in network order, and the interfaces that have none.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <string>

#include "kora/error.h"
#include "kora/net.h"
#include "support/network.hpp"

using namespace kora::test;

namespace {

std::string Text(uint32_t address) {
	char text[INET_ADDRSTRLEN] = {};
	inet_ntop(AF_INET, &address, text, sizeof text);
	return text;
}

TEST(KORANetGetIPv4AddrMask, AnswersAsTheKernelHoldsIt) {
	TestNetwork net({{.name = "eth0", .ipv4 = "192.168.1.10"},
	                 {.name = "eth1", .ipv4 = "10.2.3.4"},
	                 {.name = "eth2"}});
	struct Case {
		const char *name;
		int result;
		const char *address;
		const char *netmask;
	};
	const Case cases[] = {
	    {"eth0", 1, "192.168.1.10", "255.255.255.0"},
	    {"eth1", 1, "10.2.3.4", "255.0.0.0"},
	    {"lo", 1, "127.0.0.1", "255.0.0.0"},
	    {"eth2", 0, "0.0.0.0", "0.0.0.0"},     // no address
	    {"eth9", 0, "0.0.0.0", "0.0.0.0"},     // no such interface
	    {"a-name-of-17-chars", 0, "0.0.0.0", "0.0.0.0"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		uint32_t address = 0;
		uint32_t netmask = 0;
		EXPECT_EQ(KORANetGetIPv4AddrMask(c.name, &address, &netmask), c.result);
		EXPECT_EQ(Text(address), c.address);
		EXPECT_EQ(Text(netmask), c.netmask);
	}
}

TEST(KORANetGetIPv4AddrMask, RefusesNullArguments) {
	uint32_t word = 0;
	EXPECT_EQ(KORANetGetIPv4AddrMask(nullptr, &word, &word), 0);
	EXPECT_EQ(KLIBErrorGet(), KLIB_ERR_BAD_PARAMETER);
	EXPECT_EQ(KORANetGetIPv4AddrMask("lo", nullptr, &word), 0);
	EXPECT_EQ(KORANetGetIPv4AddrMask("lo", &word, nullptr), 0);
}

}  // namespace
