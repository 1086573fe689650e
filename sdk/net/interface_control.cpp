// interface_control.cpp - the control socket, safe interface requests and the
// controls shared by the network area.
#include "net/interface_control.hpp"

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "kora/net.h"

namespace kora::net {

bool name_fits(const char *name) noexcept {
	return name != nullptr && strnlen(name, KORA_NET_NAME_MAX + 1) <= KORA_NET_NAME_MAX;
}

ifreq make_request(const char *name) noexcept {
	ifreq req;
	memset(&req, 0, sizeof(req));
	size_t len = strnlen(name, sizeof(req.ifr_name) - 1);
	memcpy(req.ifr_name, name, len);  // the zero fill terminates it
	return req;
}

Status open_control_socket(UniqueFd *socket) noexcept {
	UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	if (!fd)
		return Status::FromErrno(KLIB_ERR_OPEN);
	*socket = std::move(fd);
	return Status::Ok();
}

Status open_control_socket_for(const char *name, UniqueFd *socket) noexcept {
	if (!name_fits(name))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	Status st = open_control_socket(socket);
	if (!st.ok())
		KORA_LOG_FAILURE(st, "open the interface control socket for", name);
	return st;
}

Status interface_control(int socket, unsigned long request, ifreq *req) noexcept {
	int rc;
	do {
		rc = ioctl(socket, request, req);
	} while (rc != 0 && errno == EINTR);
	return rc == 0 ? Status::Ok() : Status::FromErrno(KLIB_ERR_SYSTEM);
}

Status read_mtu(int socket, const char *name, int *mtu) noexcept {
	ifreq req = make_request(name);
	Status st = interface_control(socket, SIOCGIFMTU, &req);
	if (!st.ok())
		return st;
	if (req.ifr_mtu <= 0)
		return Status::Fail(KLIB_ERR_SYSTEM);
	*mtu = req.ifr_mtu;
	return Status::Ok();
}

}  // namespace kora::net
