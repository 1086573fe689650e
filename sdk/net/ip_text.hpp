// ip_text.hpp - reading IPv4 address text into its four numeric parts, shared by
// the splitter and the address test.
#pragma once

#include <cstdint>

#include "core/status.hpp"

namespace kora::net {

// Splits up to the first 31 characters of `text` into parts[0..3] (each number as
// strtol reads it in base 0, stored as unsigned 32 bits). *count is the number of
// parts read: 4 when four numbers separated by dots make the whole text; else the
// number of parts followed by a dot (0 to 2), or 3 when text follows the fourth,
// and the status is KLIB_ERR_NOT_IP.
Status split_ip(const char *text, uint32_t parts[4], int *count) noexcept;

// KORANetIsIPAddr without the boundary (net_is_ip_addr.cpp): true when `text` is an
// IPv4 host address of classes A to C, not loopback, not a broadcast.
bool is_host_ip(const char *text) noexcept;

}  // namespace kora::net
