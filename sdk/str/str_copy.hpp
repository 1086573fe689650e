// str_copy.hpp - heap copies of a caller's text for the splitting functions, which
// cut their working copy in place and must never touch the caller's string.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kora {

struct FreeText {
	void operator()(char *text) const noexcept { std::free(text); }
};

// A malloc'ed string freed on scope exit.
using HeapText = std::unique_ptr<char, FreeText>;

// A copy of text; empty (null) when memory runs out.
inline HeapText copy_text(const char *text) noexcept { return HeapText(strdup(text)); }

}  // namespace kora
