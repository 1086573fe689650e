// root_file.h - a small file of root's alone (mode 0600), written whole through the
// atomic writer: the saved copy's mark and the record of the unfinished run.
#pragma once

#include <string>
#include <string_view>

namespace kora::updater {

// Puts `text` at `path` (root's, 0600, synced with its folder). 0, or the errno of
// the failure; nothing of the attempt is left beside the path then.
int write_root_file(const std::string &path, std::string_view text);

}  // namespace kora::updater
