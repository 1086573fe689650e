// appliance_files.hpp - the account files the sandboxed fuzz targets start from: a
// few users and groups, written over the sandbox's own /etc (the target runs in
// the appliance sandbox: these are the appliance's real paths, never the host's).
#pragma once
#include <string>
#include <string_view>

namespace kora::fuzz {

// Writes `bytes` to `path` (replacing it) with `mode`.
void write_path(const std::string &path, std::string_view bytes, unsigned mode = 0644);

// The bytes of `path` ("" when it cannot be read).
std::string read_path(const std::string &path);

// passwd, shadow, korauser.conf, smbpasswd, group and group_desc of users alice,
// bob and carol and groups users, staff and dev; the file-sharing service running.
void write_account_files();

}  // namespace kora::fuzz
