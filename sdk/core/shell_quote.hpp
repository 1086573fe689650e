// shell_quote.hpp - makes data safe to put into a shell command line.
//
// For ordinary input a command line reads exactly as the system has always written
// it: a word made only of characters the shell treats literally is used as it
// stands, so logs and the programs it runs see the familiar text. Anything else is
// put in single quotes (an inner quote as '\''), so no character of the data can end
// the word, start another command or expand.
#pragma once

#include <string>
#include <string_view>

#include "core/export.hpp"

namespace kora {

// The word as the shell must see it to read `word` back unchanged.
KORA_INTERNAL std::string shell_word(std::string_view word);

// True when `word` needs no quoting.
KORA_INTERNAL bool is_plain_shell_word(std::string_view word) noexcept;

}  // namespace kora
