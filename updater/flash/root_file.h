// root_file.h - a small file of root's alone (mode 0600), written whole through the
// atomic writer: the saved copy's mark and the record of the unfinished run.
#pragma once

#include <string>
#include <string_view>

namespace kora::updater {

// Puts `text` at `path` (root's, 0600, synced with its folder). 0, or the errno of
// the failure; nothing of the attempt is left beside the path then. Only for a path
// in a folder of root's own (/etc).
int write_root_file(const std::string &path, std::string_view text);

// The same for the file `name` of the folder `dir` that the caller judged and holds:
// the temporary file made, moved in and removed and the folder synced through `dir`,
// never by a path (the folder may lie in a folder that others own). `shown` names
// the file in messages.
int write_root_file_in(int dir, const char *name, const std::string &shown, std::string_view text);

}  // namespace kora::updater
