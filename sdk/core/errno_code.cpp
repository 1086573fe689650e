// errno_code.cpp - the one map from a system errno to the library's error codes.
#include <cerrno>

#include "core/report.hpp"

namespace kora {

int code_from_errno(int err, int fallback) noexcept {
	switch (err) {
	case ENOMEM:
		return KLIB_ERR_OUT_OF_MEMORY;
	case EACCES:
	case EPERM:
		return KLIB_ERR_PERMISSION;
	case ENOSPC:
	case EDQUOT:
		return KLIB_ERR_NO_SPACE;
	default:
		return fallback;
	}
}

}  // namespace kora
