// net_get_interface_info.cpp - KORANetGetInterfaceInfo: the interfaces that are up,
// with their flags, link state, hardware and IPv4 addresses, sorted by name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>

#include <cstdlib>
#include <cstring>

#include "core/export.hpp"
#include "kora/net.h"
#include "net/interface_control.hpp"
#include "net/interface_names.hpp"
#include "net/net_internal.hpp"
#include "platform/net_bond_flags.h"

namespace {

using kora::Status;

constexpr int kAlwaysHidden = IFF_LOOPBACK | IFF_POINTOPOINT;

// The flags that hide an interface from a kind; false for the refused kinds 0 and 4.
bool hide_mask_of(int kind, int *mask) {
	switch (kind) {
	case 0:
	case 4:
		return false;
	case KORA_NET_KIND_NO_MASTER:
		*mask = kAlwaysHidden | IFF_MASTER;
		return true;
	case KORA_NET_KIND_NO_SLAVE:
		*mask = kAlwaysHidden | IFF_SLAVE;
		return true;
	default:
		*mask = kAlwaysHidden;
		return true;
	}
}

// The flags of `name` as SIOCGIFFLAGS gives them (the 16-bit value sign-extended),
// bonding flags as the platform shows them. False when the control fails.
bool read_flags(int socket, const char *name, int *flags) {
	ifreq req = kora::net::make_request(name);
	if (!kora::net::interface_control(socket, SIOCGIFFLAGS, &req).ok())
		return false;
	*flags = KORAPlatformNetBondFlags(name, req.ifr_flags);
	return true;
}

// Fills one entry; the address fields only when their controls succeed.
void fill_entry(int socket, const char *name, int flags, KORANETIFINFO *entry) {
	memset(entry->szName, 0, sizeof(entry->szName));
	memcpy(entry->szName, name, strnlen(name, sizeof(entry->szName) - 1));
	entry->iFlags = flags;
	entry->iLink = (flags & IFF_RUNNING) != 0 ? KORA_NET_LINK_RUNNING : 0;
	ifreq req = kora::net::make_request(name);
	if (kora::net::interface_control(socket, SIOCGIFHWADDR, &req).ok())
		memcpy(entry->rgbMac, req.ifr_hwaddr.sa_data, sizeof(entry->rgbMac));
	req = kora::net::make_request(name);
	if (kora::net::interface_control(socket, SIOCGIFADDR, &req).ok()) {
		sockaddr_in address;
		memcpy(&address, &req.ifr_addr, sizeof(address));
		inet_ntop(AF_INET, &address.sin_addr, entry->szIp, sizeof(entry->szIp));
	}
}

// Walks the names in file order and lists, up to `max`, those that are up and not
// hidden. Returns the count.
int list_interfaces(int socket, const kora::net::InterfaceNames &table, int hide,
                    PKORANETIFINFO entries, int max) {
	int count = 0;
	for (int i = 0; i < table.count && count < max; ++i) {
		int flags = 0;
		if (!read_flags(socket, table.names[i], &flags) || (flags & IFF_UP) == 0 ||
		    (flags & hide) != 0)
			continue;
		if (entries != nullptr)
			fill_entry(socket, table.names[i], flags, &entries[count]);
		++count;
	}
	return count;
}

// The sort order of the list: strcmp of the names.
int KORANetIInterfaceCmp(const void *a, const void *b) {
	return strcmp(static_cast<const KORANETIFINFO *>(a)->szName,
	              static_cast<const KORANETIFINFO *>(b)->szName);
}

}  // namespace

namespace kora::net {

Status get_interface_info(PKORANETIFINFO info, int max, int kind, int *count) noexcept {
	int hide = 0;
	if (max < 0 || !hide_mask_of(kind, &hide))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	const InterfaceNames *names = nullptr;
	Status st = read_interface_names(&names);
	if (!st.ok()) {
		KORA_LOG_FAILURE(st, "read", kProcNetDev);
		return st;
	}
	UniqueFd socket;
	st = open_control_socket(&socket);
	if (!st.ok()) {
		KORA_LOG_FAILURE(st, "open", "the interface control socket");
		return st;
	}
	*count = list_interfaces(socket.get(), *names, hide, info, max);
	if (info != nullptr)
		qsort(info, static_cast<size_t>(*count), sizeof(*info), KORANetIInterfaceCmp);
	return Status::Ok();
}

}  // namespace kora::net

extern "C" KORA_EXPORT int KORANetGetInterfaceInfo(PKORANETIFINFO pInfo, int iMax, int iKind) {
	int count = 0;
	Status st = kora::net::get_interface_info(pInfo, iMax, iKind, &count);
	return st.ok() ? count : KORA_FAIL(st);
}
