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

// KORANetGetEthInfo without the boundary (info not NULL): link speed and duplex
// (left as they were for a driver without the ethtool control) and the MTU (-1 when
// it cannot be read). KLIB_ERR_BAD_PARAMETER for a name that does not fit a request;
// KLIB_ERR_OPEN, KLIB_ERR_SYSTEM with errno (logged with the operation and name).
Status get_eth_info(KORAETHINFO *info, const char *name) noexcept;

// KORANetSetMTUEth without the boundary (mtu not NULL): the live MTU of `name` set
// to the number `mtu` reads as. Codes as get_eth_info's.
Status set_mtu_eth(const char *mtu, const char *name) noexcept;

// KORANetConfSetMTUValue without the boundary (no NULL argument): "<name>_mtu"
// stored in the main settings file under its lock. The lock's, the writer's or the
// release's code (each logged).
Status store_mtu(const char *mtu, const char *name) noexcept;

}  // namespace kora::net
