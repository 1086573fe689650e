// block_list.hpp - an independent encoder and decoder of the auto-block list
// /etc/koraIPs.deny for tests, written from its format: 8-byte records of a
// little-endian 32-bit time and an IPv4 address in network byte order, no header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kora::test {

struct BlockRecord {
	int32_t time = 0;
	std::string address;  // dotted text ("0.0.0.0" for address 0)

	bool operator==(const BlockRecord &) const = default;
};

// The bytes of a list of `records` (an address that is not dotted IPv4 text throws
// std::invalid_argument).
std::string EncodeBlockList(const std::vector<BlockRecord> &records);

// The whole records of `bytes`, in order; bytes after the last whole record are left
// out.
std::vector<BlockRecord> DecodeBlockList(const std::string &bytes);

// The list as it stands at /etc/koraIPs.deny (empty when missing).
std::vector<BlockRecord> ReadBlockList();

}  // namespace kora::test
