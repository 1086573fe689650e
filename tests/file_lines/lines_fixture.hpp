// lines_fixture.hpp - helpers of the line and section writer tests: the file under
// test, string hashes built from a list of pairs, the names left in a directory
// (to see that no temporary file stays behind) and a tiny full tmpfs for the
// no-space cases.
#pragma once

#include <sys/stat.h>

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kora/hash.h"

namespace kora::test {

// The file every case works on, alone in its directory.
inline constexpr const char *kDir = "/tmp/lines";
inline constexpr const char *kFile = "/tmp/lines/test.conf";

// Writes `content` to kFile (nullptr: makes sure kFile does not exist).
void PutFile(const char *content, mode_t mode = 0644);

// A string hash owned by the test, freed at the end of the scope. Defined here so
// that only the tests that use it link the string hash.
class Hash {
 public:
	Hash(std::initializer_list<std::pair<const char *, const char *>> pairs)
		: hash_(KLIBSzHashAlloc(0)) {
		if (hash_ == nullptr)
			throw std::runtime_error("KLIBSzHashAlloc failed");
		for (const auto &[key, value] : pairs)
			if (KLIBSzHashSetValue(&hash_, key, value) < 0)
				throw std::runtime_error("KLIBSzHashSetValue failed");
	}
	Hash(const Hash &) = delete;
	Hash &operator=(const Hash &) = delete;
	~Hash() { KLIBSzHashFree(hash_); }
	PKLIBSZHASH get() const { return hash_; }

 private:
	PKLIBSZHASH hash_;
};

// The names in `dir`, sorted.
std::vector<std::string> DirNames(const std::string &dir);

// Mounts a 64 KiB tmpfs on `dir`, writes `content` (a multiple of 4096 bytes, so
// that any growth needs a new page) to `dir`/test.conf and fills the rest of the
// tmpfs up, so the next byte written to any file fails with ENOSPC. Returns the
// path of test.conf.
std::string FullTmpfsWith(const std::string &dir, const std::string &content);

// `count` lines of exactly 8 bytes: "k0000=v\n", "k0001=v\n" ...
std::string EightByteLines(int count);

struct FileIdentity {
	ino_t inode;
	uid_t uid;
	gid_t gid;
	mode_t mode;
};
FileIdentity Identify(const char *path);

}  // namespace kora::test
