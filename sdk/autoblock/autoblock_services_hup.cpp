// autoblock_services_hup.cpp - KORAAutoBlockServicesHup: the FTP daemon told to
// read the auto-block settings again.
#include <cstdlib>

#include "autoblock/autoblock_internal.hpp"
#include "core/export.hpp"

namespace kora::autoblock {

bool reload_ftpd() noexcept {
	// A fixed command: no data of anyone's reaches the shell.
	if (std::system("/bin/kill -HUP `/bin/pidof ftpd` > /dev/null 2>&1") == 0)
		return true;
	KORA_LOG_ERR("Failed to hup ftpd");
	return false;
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int KORAAutoBlockServicesHup(void) {
	return kora::autoblock::reload_ftpd() ? 0 : -1;
}
