// str_split.hpp - the loop the two splitters share: copy the caller's text, cut the
// copy token by token and push every token onto a string list.
#pragma once

#include "kora/error.h"
#include "kora/list.h"
#include "str/str_copy.hpp"

namespace kora {

// Pushes every token that next(&cursor, delim) cuts from a copy of `text` onto
// *ppList. Returns the number pushed, or -1 with *code set to the code the caller
// stores (0 when a failing push has stored its own). Arguments must be checked.
template <typename NextToken>
int push_tokens(const char *text, const char *delim, PKLIBSZLIST *ppList, NextToken next,
                int *code) noexcept {
	HeapText copy = copy_text(text);
	if (!copy) {
		*code = KLIB_ERR_OUT_OF_MEMORY;
		return -1;
	}
	int pushed = 0;
	char *cursor = copy.get();
	while (char *token = next(&cursor, delim)) {
		if (KLIBSzListPush(ppList, token) < 0) {
			*code = 0;
			return -1;
		}
		++pushed;
	}
	return pushed;
}

}  // namespace kora
