// block_list.cpp - the tests' encoder and decoder of the auto-block list.
#include "support/block_list.hpp"

#include <arpa/inet.h>

#include <cstring>
#include <stdexcept>

#include "support/appliance.hpp"

namespace kora::test {

namespace {

void put_le32(std::string &out, uint32_t value) {
	for (int i = 0; i < 4; ++i)
		out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t get_le32(const std::string &bytes, size_t at) {
	uint32_t value = 0;
	for (int i = 0; i < 4; ++i)
		value |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
	return value;
}

}  // namespace

std::string EncodeBlockList(const std::vector<BlockRecord> &records) {
	std::string out;
	for (const BlockRecord &r : records) {
		struct in_addr addr{};
		if (inet_pton(AF_INET, r.address.c_str(), &addr) != 1)
			throw std::invalid_argument("not an IPv4 address: " + r.address);
		put_le32(out, static_cast<uint32_t>(r.time));
		out.append(reinterpret_cast<const char *>(&addr.s_addr), 4);  // network order as stored
	}
	return out;
}

std::vector<BlockRecord> DecodeBlockList(const std::string &bytes) {
	std::vector<BlockRecord> records;
	for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
		struct in_addr addr{};
		std::memcpy(&addr.s_addr, bytes.data() + at + 4, 4);
		char text[INET_ADDRSTRLEN] = "";
		inet_ntop(AF_INET, &addr, text, sizeof text);
		records.push_back({static_cast<int32_t>(get_le32(bytes, at)), text});
	}
	return records;
}

std::vector<BlockRecord> ReadBlockList() { return DecodeBlockList(ReadFile("/etc/koraIPs.deny")); }

}  // namespace kora::test
