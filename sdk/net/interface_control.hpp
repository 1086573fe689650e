// interface_control.hpp - the network area's access to the kernel's interface
// controls: the AF_INET datagram socket they are issued on, a request that names an
// interface safely, and the controls the area's functions share.
#pragma once

#include <net/if.h>

#include "core/fd.hpp"
#include "core/status.hpp"

// At a boundary: logs the failure `status` of `operation` on interface `name`
// ("net_get_eth_info.cpp:40 read the MTU (SIOCGIFMTU) of eth0: No such device,
// koraerr=0x8000"), records it and gives -1.
#define KORA_NET_FAIL(status, operation, name) \
	(KORA_LOG_FAILURE((status), (operation), (name)), KORA_FAIL(status))

namespace kora::net {

// Whether `name` may be passed to the controls: not NULL, at most 16 characters
// (the kernel reads 15 of them; see make_request).
bool name_fits(const char *name) noexcept;

// A zero-filled request naming `name`, cut to the 15 characters the kernel reads
// and always terminated.
ifreq make_request(const char *name) noexcept;

// Opens the socket the controls are issued on. On failure *socket stays closed and
// the status is KLIB_ERR_OPEN with errno.
Status open_control_socket(UniqueFd *socket) noexcept;

// The socket for the controls of interface `name`: KLIB_ERR_BAD_PARAMETER for a name
// the controls cannot take; a failed open is logged with the name.
Status open_control_socket_for(const char *name, UniqueFd *socket) noexcept;

// Issues `request` with `req`; KLIB_ERR_SYSTEM with errno when the kernel refuses.
Status interface_control(int socket, unsigned long request, ifreq *req) noexcept;

// The current MTU of `name` into *mtu (SIOCGIFMTU). A reported MTU of 0 or less
// is no MTU: KLIB_ERR_SYSTEM without errno.
Status read_mtu(int socket, const char *name, int *mtu) noexcept;

}  // namespace kora::net
