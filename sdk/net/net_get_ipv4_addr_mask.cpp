// net_get_ipv4_addr_mask.cpp - KORANetGetIPv4AddrMask: an interface's IPv4 address
// and netmask as the kernel reports them.
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <cstring>

#include "core/export.hpp"
#include "kora/net.h"
#include "net/interface_control.hpp"
#include "net/net_internal.hpp"

namespace kora::net {

namespace {

// The IPv4 address a control left in the request, in network order.
uint32_t address_of(const ifreq &req) noexcept {
	sockaddr_in address;
	std::memcpy(&address, &req.ifr_addr, sizeof address);
	return address.sin_addr.s_addr;
}

}  // namespace

Status get_ipv4_addr_mask(const char *name, uint32_t *address, uint32_t *netmask) noexcept {
	if (!name_fits(name))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	UniqueFd socket;
	if (Status st = open_control_socket(&socket); !st.ok())
		return st;
	ifreq req = make_request(name);
	if (Status st = interface_control(socket.get(), SIOCGIFADDR, &req); !st.ok())
		return st;
	*address = address_of(req);
	req = make_request(name);
	if (Status st = interface_control(socket.get(), SIOCGIFNETMASK, &req); !st.ok())
		return st;
	*netmask = address_of(req);
	return Status::Ok();
}

}  // namespace kora::net

// An interface without an IPv4 address is an answer (0), not logged.
extern "C" KORA_EXPORT int KORANetGetIPv4AddrMask(const char *szName, uint32_t *pAddr,
                                                  uint32_t *pMask) {
	if (pAddr == nullptr || pMask == nullptr) {
		KORA_RECORD(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
		return 0;
	}
	kora::Status st = kora::net::get_ipv4_addr_mask(szName, pAddr, pMask);
	if (!st.ok()) {
		KORA_RECORD(st);
		return 0;
	}
	return 1;
}
