// version_file.cpp - fuzzes the reader of a package's VERSION file, written into
// the package directory as the analysis finds it: the result is one of the
// reader's codes, and a file read gives NUL-terminated keys within their buffers,
// a non-zero major version and build number and a whole number of KB to extract.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include "analysis/version_files.h"
#include "context/update_codes.h"
#include "context/update_state.h"
#include "fuzz_support.hpp"

using kora::fuzz::check;
using kora::updater::VersionRecord;

namespace {

template <size_t N>
bool terminated(const char (&buffer)[N]) {
	return std::memchr(buffer, '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	if (size > 1 << 14)
		return 0;
	std::string dir = kora::fuzz::private_dir().string();
	std::snprintf(gszUpdateDir, sizeof gszUpdateDir, "%s", dir.c_str());
	kora::fuzz::write_file("VERSION", std::string_view(reinterpret_cast<const char *>(data), size));
	int file = kora::updater::check_package_file();
	check(file == 0 ? size > 0 : (file == UPDT_ERR_READ_PATCH_VERSION && size == 0),
	      "a non-empty regular file passes the file check");
	VersionRecord v;
	std::memset(&v, 0x55, sizeof v);  // no NUL: a key left unterminated shows
	int result = kora::updater::read_package_version(&v);
	check(result == 0 || result == UPDT_ERR_READ_PATCH_MODEL || result == UPDT_ERR_READ_PATCH_VERSION,
	      "one of the reader's codes");
	if (result != 0)
		return 0;
	check(terminated(v.szUnique) && terminated(v.szMajor) && terminated(v.szMinor) && terminated(v.szPhase) &&
	          terminated(v.szBuild) && terminated(v.szExtractSize),
	      "every key ends inside its buffer");
	check(v.szUnique[0] != '\0', "a model identifier");
	check(v.major != 0 && v.build != 0, "a major version and a build number");
	check(v.major == static_cast<int>(std::strtol(v.szMajor, nullptr, 10)) &&
	          v.build == static_cast<int>(std::strtol(v.szBuild, nullptr, 10)),
	      "the numbers are the keys'");
	char *end = nullptr;
	errno = 0;
	long long kb = std::strtoll(v.szExtractSize, &end, 10);
	check(v.extract_kb >= 0 && errno == 0 && end != v.szExtractSize && *end == '\0' && kb == v.extract_kb,
	      "the size is the key's whole number of KB");
	return 0;
}
