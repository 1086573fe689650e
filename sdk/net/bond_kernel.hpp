// bond_kernel.hpp - a bond as the kernel's bonding driver shows it: the slave names
// of /sys/class/net/<bond>/bonding/slaves, the mode of .../bonding/mode and the link
// partner of an 802.3ad bond in /proc/net/bonding/<bond>; and the slave table of
// the caller's KORALINKAGGR record, kept in strcmp order.
#pragma once

#include <string>

#include "core/status.hpp"
#include "kora/net.h"

namespace kora::net {

// True when `name` can name an interface in a file name and a command line: 1 to
// 15 of the characters A-Z a-z 0-9 . _ - :, and not "." or "..".
bool is_interface_name(const char *name) noexcept;

// True when `name` is not NULL and fits the record's 16-byte name with its NUL.
bool bond_name_fits(const char *name) noexcept;

// The first line of `path` without its newline ("" for an empty file). KLIB_ERR_OPEN
// (errno kept: ENOENT tells a missing file) or KLIB_ERR_READ.
Status read_first_line(const char *path, std::string *line);

// Pushes the slave names of `bond` onto *list; *count gets how many. KLIB_ERR_OPEN
// with ENOENT (or ENOTDIR) when the bond has no slaves file: there is no such bond.
Status read_slave_names(const char *bond, PKLIBSZLIST *list, int *count);
// The same from the slaves file at `path`.
Status read_slave_names_file(const char *path, PKLIBSZLIST *list, int *count);

// The mode of `bond` from its mode file (KORA_BOND_MODE_NONE for a mode outside
// the supported three, logged). KLIB_ERR_OPEN, KLIB_ERR_READ (also an empty file).
Status read_bond_mode(const char *bond, int *mode);
// The same from the mode file at `path`.
Status read_bond_mode_file(const char *path, int *mode);

// fNoPartner of an 802.3ad bond: 1 unless the status file's "Partner Mac Address"
// line holds an address other than 00:00:00:00:00:00. A status file that does not
// open gives 1 and *absent true; KLIB_ERR_READ when reading it fails.
Status read_no_partner(const char *bond, int *no_partner, bool *absent);
// The same from the status file at `path`.
Status read_no_partner_file(const char *path, int *no_partner, bool *absent);

// Adds `slave` (cut to 15 characters) to the record in its sorted place.
// KLIB_ERR_BAD_PARAMETER (empty name, nSlave outside 0 to 8),
// KORA_NET_ERR_SLAVES_FULL, KORA_NET_ERR_SLAVE_PRESENT; the record unchanged then.
Status add_slave(KORALINKAGGR *aggr, const char *slave);

}  // namespace kora::net
