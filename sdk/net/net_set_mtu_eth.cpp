// net_set_mtu_eth.cpp - KORANetSetMTUEth: sets an interface's live MTU.
#include <sys/ioctl.h>

#include <climits>
#include <cstdlib>

#include "core/export.hpp"
#include "net/interface_control.hpp"
#include "net/net_internal.hpp"

namespace {

// The MTU text as atoi reads it (leading blanks, a sign, decimal digits; no digits
// read as 0), held to the int range where atoi's result would be undefined.
int mtu_of_text(const char *text) {
	long value = strtol(text, nullptr, 10);
	if (value > INT_MAX)
		return INT_MAX;
	if (value < INT_MIN)
		return INT_MIN;
	return static_cast<int>(value);
}

}  // namespace

namespace kora::net {

Status set_mtu_eth(const char *mtu, const char *name) noexcept {
	UniqueFd socket;
	Status st = open_control_socket_for(name, &socket);
	if (!st.ok())
		return st;
	ifreq req = make_request(name);
	req.ifr_mtu = mtu_of_text(mtu);
	st = interface_control(socket.get(), SIOCSIFMTU, &req);
	if (!st.ok())
		KORA_LOG_FAILURE(st, "set the MTU (SIOCSIFMTU) of", name);
	return st;
}

}  // namespace kora::net

extern "C" KORA_EXPORT int KORANetSetMTUEth(const char *szMtu, const char *szName) {
	if (szMtu == nullptr)
		return KORA_FAIL(kora::Status::Fail(KLIB_ERR_BAD_PARAMETER));
	kora::Status st = kora::net::set_mtu_eth(szMtu, szName);
	return st.ok() ? 0 : KORA_FAIL(st);
}
