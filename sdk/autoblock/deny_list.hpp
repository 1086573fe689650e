// deny_list.hpp - the address entries of the FTP service's deny list
// /etc/hosts.deny, listed and removed, all of them or only those that deny one
// daemon alone. Behind ConnSecurityDenyIPEnum and ConnSecurityDenyIPDelete (every
// entry), and exported for the update program alone (KORA_INTERNAL), whose FTP
// conversion moves only the FTP daemon's entries into the auto-block list: a line
// that denies ssh, or every service ("ALL"), or the FTP daemon together with
// others, must stay as it was.
//
// Functions return a kora::Status and record nothing; they may throw
// std::bad_alloc (call them inside kora::guarded).
#pragma once

#include "core/export.hpp"
#include "core/status.hpp"
#include "kora/list.h"

namespace kora::autoblock {

// True when the daemon field of a deny-list line (its first ":" field, daemon names
// separated by blanks or commas) names `daemon` and nothing else (compared without
// regard to case, as the daemons' access control compares them). A NULL `daemon`
// accepts every field.
KORA_INTERNAL bool denies_only(const char *daemons, const char *daemon) noexcept;

// Pushes onto *list the address of every address entry of the deny list that
// denies `daemon` alone (every entry with `daemon` NULL), in file order.
// KLIB_ERR_OPEN (logged: the list cannot be opened), KLIB_ERR_READ, the list's code.
KORA_INTERNAL Status list_denied_addresses(const char *daemon, PKLIBSZLIST *list);

// Removes from the deny list every address entry of an address of `addresses` that
// denies `daemon` alone (every such entry with `daemon` NULL); every other line
// keeps its bytes and order, the file its owner and mode. *dropped counts the lines
// removed (0: the file untouched). Made under the deny list's own lock
// (core/settings_file.hpp). The codes of ConnSecurityDenyIPDelete.
KORA_INTERNAL Status delete_denied_addresses(const char *daemon, const KLIBSZLIST *addresses,
                                             int *dropped);

}  // namespace kora::autoblock
