// interface_names.hpp - the lister's name table: the interface names of
// /proc/net/dev in file order, refilled on every call.
#pragma once

#include "core/status.hpp"
#include "kora/net.h"

namespace kora::net {

inline constexpr const char *kProcNetDev = "/proc/net/dev";

// One process-wide table (the system is single-threaded). Each name is terminated.
struct InterfaceNames {
	char names[KORA_NET_NAME_TABLE_SIZE][KORA_NET_NAME_SIZE];
	int count;
};

// Refills the table from /proc/net/dev: the two header lines are dropped; of every
// further line the text before its first ':', without leading blanks and tabs, is
// the next name. Lines without ':', with an empty name or with a name longer than
// the kernel gives (15 characters) name no interface and are passed over; lines
// beyond the table's size are ignored. On success *names points to the table; on
// failure the status is KLIB_ERR_OPEN or KLIB_ERR_READ with errno.
Status read_interface_names(const InterfaceNames **names) noexcept;
// The same from the file at `path` (a copy of /proc/net/dev).
Status read_interface_names_from(const char *path, const InterfaceNames **names) noexcept;

}  // namespace kora::net
