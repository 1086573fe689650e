// net_internal.hpp - the network area's interface for the areas above it: the
// interface lister and the IPv4 address query without the C boundary.
#pragma once

#include <cstdint>

#include "core/status.hpp"
#include "kora/net.h"

namespace kora::net {

// KORANetGetInterfaceInfo without the boundary: *count entries listed.
// KLIB_ERR_BAD_PARAMETER (negative max, kind 0 or 4), KLIB_ERR_OPEN, KLIB_ERR_READ
// (logged with the file or socket).
Status get_interface_info(PKORANETIFINFO info, int max, int kind, int *count) noexcept;

// The IPv4 address and netmask of interface `name`, each in network order.
// KLIB_ERR_BAD_PARAMETER for a name that does not fit a request, KLIB_ERR_OPEN when
// no socket opens, KLIB_ERR_SYSTEM with errno when a control fails (*address may
// then already hold the address).
Status get_ipv4_addr_mask(const char *name, uint32_t *address, uint32_t *netmask) noexcept;

}  // namespace kora::net
