// net_get_eth_info.cpp - KORANetGetEthInfo: link speed and duplex from the ethtool
// control, and the current MTU.
#include <linux/ethtool.h>
#include <linux/sockios.h>

#include <cerrno>

#include "core/export.hpp"
#include "net/interface_control.hpp"
#include "net/net_internal.hpp"

namespace {

using kora::Status;

// Speed and duplex as the caller sees them: the values the system knows, else -1.
int known_speed(unsigned speed) {
	return speed == 10 || speed == 100 || speed == 1000 ? static_cast<int>(speed) : -1;
}
int known_duplex(unsigned duplex) {
	return duplex == DUPLEX_HALF || duplex == DUPLEX_FULL ? static_cast<int>(duplex) : -1;
}

// Reads speed and duplex with ETHTOOL_GSET into *info. A driver without the
// control (EOPNOTSUPP) leaves them as they were and is no failure.
Status read_link_settings(int socket, const char *name, KORAETHINFO *info) {
	ethtool_cmd cmd{};
	cmd.cmd = ETHTOOL_GSET;
	ifreq req = kora::net::make_request(name);
	req.ifr_data = reinterpret_cast<char *>(&cmd);
	Status st = kora::net::interface_control(socket, SIOCETHTOOL, &req);
	if (!st.ok())
		return st.sys_errno() == EOPNOTSUPP ? Status::Ok() : st;
	info->iSpeed = known_speed(ethtool_cmd_speed(&cmd));
	info->iDuplex = known_duplex(cmd.duplex);
	return Status::Ok();
}

}  // namespace

namespace kora::net {

Status get_eth_info(KORAETHINFO *info, const char *name) noexcept {
	UniqueFd socket;
	Status st = open_control_socket_for(name, &socket);
	if (!st.ok())
		return st;
	st = read_link_settings(socket.get(), name, info);
	if (!st.ok()) {
		KORA_LOG_FAILURE(st, "read the link settings (ETHTOOL_GSET) of", name);
		return st;
	}
	int mtu = 0;
	st = read_mtu(socket.get(), name, &mtu);
	if (!st.ok()) {
		info->iMtu = -1;
		KORA_LOG_FAILURE(st, "read the MTU (SIOCGIFMTU) of", name);
		return st;
	}
	info->iMtu = mtu;
	return Status::Ok();
}

}  // namespace kora::net

extern "C" KORA_EXPORT int KORANetGetEthInfo(PKORAETHINFO pInfo, const char *szName) {
	if (pInfo == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	Status st = kora::net::get_eth_info(pInfo, szName);
	return st.ok() ? 0 : KORA_FAIL(st);
}
