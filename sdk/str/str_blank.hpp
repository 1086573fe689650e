// str_blank.hpp - the library's one definition of a blank character (TAB, LF, CR,
// SPACE; not VT, FF or any non-ASCII byte), shared by every place that trims text.
#pragma once

namespace kora {

// Non-zero for the four blank characters (the library's KLIBIStrIsSpace).
constexpr int KLIBIStrIsSpace(unsigned char ch) noexcept {
	return ch == '\t' || ch == '\n' || ch == '\r' || ch == ' ';
}

}  // namespace kora
