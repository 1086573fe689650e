// boundary.hpp - keeps C++ exceptions from crossing the extern "C" surface.
//
// Library code is written not to throw, but standard containers may throw
// std::bad_alloc. Each exported function that uses them runs its body through
// c_boundary(), which turns an escaping exception into the library convention:
// the failure value, with KLIB_ERR_OUT_OF_MEMORY stored in the error state.
#pragma once

#include <new>
#include <source_location>
#include <string_view>
#include <utility>

#include "kora/error.h"

namespace kora {

// Base name of a path, as a pointer into the same (static) string.
constexpr const char *base_name(const char *path) noexcept {
	const char *base = path;
	for (const char *p = path; *p != '\0'; ++p)
		if (*p == '/')
			base = p + 1;
	return base;
}

template <typename R, typename F>
R c_boundary(R on_failure, F &&body,
             std::source_location where = std::source_location::current()) noexcept {
	try {
		return std::forward<F>(body)();
	} catch (const std::bad_alloc &) {
		KLIBErrorSet(KLIB_ERR_OUT_OF_MEMORY, base_name(where.file_name()),
		             static_cast<int>(where.line()));
	} catch (...) {
		KLIBErrorSet(KLIB_ERR_SYSTEM, base_name(where.file_name()),
		             static_cast<int>(where.line()));
	}
	return on_failure;
}

}  // namespace kora
