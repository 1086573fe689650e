// net_set_mtu_value.cpp - KORANetSetMTUValue: changes an interface's MTU live on a
// gigabit link (and lets the link settle) and stores it in the settings file.
#include <ctime>
#include <cerrno>

#include "core/export.hpp"
#include "core/status.hpp"
#include "kora/file.h"
#include "net/net_internal.hpp"

namespace {

// The only link speed at which the MTU is changed live.
constexpr int kLiveChangeSpeed = 1000;
// The speed a link counts as when its information cannot be read.
constexpr int kUnknownLinkSpeed = 100;
// How long the link is given to settle after a live change.
constexpr time_t kSettleSeconds = 5;

// Sleeps the whole time, also when a signal interrupts the sleep.
void pause_seconds(time_t seconds) {
	timespec left{seconds, 0};
	while (nanosleep(&left, &left) != 0 && errno == EINTR) {
	}
}

}  // namespace

// The value is stored whatever the live change gave; a failure of either makes the
// result -1 (the stored value's failure first, then the live change's).
extern "C" KORA_EXPORT int KORANetSetMTUValue(const char *szMtu, const char *szName) {
	using kora::Status;
	if (szMtu == nullptr || szName == nullptr)
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	Status failure;
	KORAETHINFO info{};
	info.iSpeed = 0;  // a driver without the ethtool control leaves it so
	if (Status st = kora::net::get_eth_info(&info, szName); !st.ok()) {
		KORA_LOG_ERR("Can not get EthInfo(%X).", st.code());
		failure = st;
		info.iSpeed = kUnknownLinkSpeed;
	}
	if (info.iSpeed == kLiveChangeSpeed) {
		if (Status st = kora::net::set_mtu_eth(szMtu, szName); !st.ok()) {
			KORA_LOG_ERR("Failed to ifconfig MTU Value(0x%04X)", st.code());
			failure = st;
		}
		pause_seconds(kSettleSeconds);
	}
	if (Status st = kora::net::store_mtu(szMtu, szName); !st.ok()) {
		// The stored value's code alone in the message, as it has always been logged.
		KORA_LOG_FAILURE(Status::Fail(st.code()), "store the MTU in", SZF_KORA_INFO);
		return KORA_FAIL(st);
	}
	return failure.ok() ? 0 : KORA_FAIL(failure);
}
