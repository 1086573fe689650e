// faults.hpp - the tests' fault kit: ways to make a file system call fail for real
// inside the appliance sandbox (a full tmpfs, a rename that fails with EBUSY, a
// read-only directory, a file whose reads fail with EIO), and the directory
// listings that show what a failure left behind.
//
// Every helper works on the sandbox's private mounts: nothing reaches the host.
// A helper that cannot set its fault up throws std::runtime_error, so a test never
// passes because its fault was missing.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kora::test {

// The names in a directory, sorted, without "." and ".."; empty when it cannot be
// read.
std::vector<std::string> DirNames(const std::string &dir);

// DirNames without the lock files that root's writers of a file take turns on and
// leave beside it ("<file>.lock").
std::vector<std::string> DataNames(const std::string &dir);

// The names in `dir` that look like a temporary file of `base`
// ("base.kora-tmp.XXXXXX").
std::vector<std::string> TempFilesOf(const std::string &dir, const std::string &base);

// Mounts a tmpfs of `kib` KiB (mode 0755) on `dir`, creating `dir` when missing.
void MountTmpfs(const std::string &dir, int kib = 64);

// Fills the file system of `dir` with the file `dir`/filler until it reports
// ENOSPC (whole pages, then single bytes), so the next byte written to any file
// there fails.
void FillUp(const std::string &dir);

// A 64 KiB tmpfs on `dir` holding `content` in `dir`/test.conf (a multiple of 4096
// bytes, so that any growth needs a new page), then filled up. Returns the path of
// test.conf.
std::string FullTmpfsWith(const std::string &dir, const std::string &content);

// Binds a file holding `content` (with `mode`) over `path`: reading and writing
// `path` work, a rename onto it fails with EBUSY (it is a mount point).
void MakeRenameBusy(const std::string &path, const std::string &content, mode_t mode = 0644);

// Binds `path` over itself: a rename onto it fails with EBUSY, and the file under the
// mount is the same file, so whoever recorded its identity finds it unchanged once
// Unbind(path) ends the obstacle.
void MakeRenameBusyInPlace(const std::string &path);
void Unbind(const std::string &path);

// Makes `dir` read-only (a read-only bind mount of itself): files there can be read
// and written in place, but none can be created.
void MakeReadOnly(const std::string &dir);

// Makes `path` a link to a file whose every read fails with EIO (the memory of the
// reading process at address 0, which is never mapped).
void LinkToUnreadable(const std::string &path);

}  // namespace kora::test
