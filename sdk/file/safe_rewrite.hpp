// safe_rewrite.hpp - the one safe rewrite of the library: every writer that changes a
// settings file (key, line and section writers) goes through it.
//
// The file is never edited in place. Its lines are copied into a temporary file
// made from "<path>.XXXXXX" in the same directory (so the final rename stays on one
// file system), changed on the way as the writer decides; the copy is flushed,
// fsync'ed, given the old file's owner, group and permission bits and renamed over
// the file. A reader or a crash sees the old or the new file, never a mixture.
//
// Failure rules:
//   - before the rename, every failure path (and a writer that gives up, or finds
//     nothing to do) closes and removes the temporary file: the file is unchanged;
//   - a failed rename (KLIB_ERR_RENAME) leaves the temporary file beside the
//     unchanged file, the one trace a failure can leave;
//   - every write, flush, fsync, fchown, fchmod and close is checked: a failure is
//     never reported as success.
// The directory is not synced: the rename is the commit point.
//
// Use:
//   kora::file::SafeRewrite rw;
//   if (int code = rw.begin(path); code != 0) ... KORA_SET_ERROR(code) ...
//   kora::file::LineReader line;
//   while (line.next(rw.in())) { ... rw.put(...) ... }
//   if (line.failed(rw.in())) ... read error ...
//   if (int code = rw.commit(); code != 0) ... KORA_SET_ERROR(code) ...
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

#include "core/fd.hpp"

namespace kora::file {

// Reads lines of any length with getline; owns the line buffer.
class LineReader {
 public:
	LineReader() noexcept = default;
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;
	~LineReader();

	// Reads the next line (its LF included when present): true, or false at the end
	// of the file or on a read error (tell them apart with failed()).
	bool next(FILE *in) noexcept;
	// True when reading stopped on an error rather than at the end of the file.
	bool failed(FILE *in) const noexcept;
	char *data() noexcept { return buf_; }
	const char *data() const noexcept { return buf_; }
	// Bytes of the line, its LF included.
	size_t size() const noexcept { return static_cast<size_t>(len_); }
	bool ends_with_lf() const noexcept { return len_ > 0 && buf_[len_ - 1] == '\n'; }
	// Bytes before the first LF (the line's text).
	size_t text_size() const noexcept;

 private:
	char *buf_ = nullptr;
	size_t cap_ = 0;
	ssize_t len_ = 0;
	bool alloc_failed_ = false;
};

class SafeRewrite {
 public:
	SafeRewrite() noexcept = default;
	SafeRewrite(const SafeRewrite &) = delete;
	SafeRewrite &operator=(const SafeRewrite &) = delete;
	// Abandons an uncommitted rewrite: the temporary file is closed and removed.
	~SafeRewrite();

	// Steps 1-3: opens `path` for reading with `mode` ("r" or "r+"), fstat's it,
	// refuses a directory and creates the temporary file. 0, or the library code:
	// KLIB_ERR_OPEN (cannot open the file, a directory, cannot create the
	// temporary file), KLIB_ERR_STAT (fstat failed). errno is kept for messages.
	int begin(const char *path, const char *mode = "r") noexcept;
	// As begin() for a file that does not exist yet: no input (in() is NULL), and the
	// new file gets `uid`, `gid` and `perm`.
	int begin_missing(const char *path, uid_t uid, gid_t gid, mode_t perm) noexcept;

	// The open input stream (NULL after begin_missing) and the temporary stream.
	FILE *in() const noexcept { return in_.get(); }
	FILE *out() const noexcept { return out_.get(); }
	const std::string &temp_path() const noexcept { return temp_; }

	// Writes bytes, a text, or a pair with a line format (key then value). 0 or
	// KLIB_ERR_WRITE; KLIB_ERR_BAD_PARAMETER for a line format that does not take
	// exactly two texts (see line_format.hpp).
	int put(const char *data, size_t size) noexcept;
	int put(const char *text) noexcept;
	int put_pair(const char *format, const char *key, const char *value) noexcept;
	// Step 6: writes an LF when something was written and it did not end with one,
	// so that added text starts a line of its own. 0 or KLIB_ERR_WRITE.
	int start_line() noexcept;

	// Steps 7-8: flush, fsync, owner, mode, close, rename. 0, or KLIB_ERR_WRITE
	// (temporary file removed, file unchanged) or KLIB_ERR_RENAME (temporary file
	// left beside the unchanged file).
	int commit() noexcept;
	// Step 9 by hand: closes and removes the temporary file now.
	void abandon() noexcept;

 private:
	int create_temp(size_t expected_size) noexcept;

	std::string path_;
	std::string temp_;
	// The output stream's buffer, sized to hold the whole copy, so the rewrite of a
	// settings file costs one write(2). Declared before the streams: it outlives them.
	std::unique_ptr<char[]> out_buffer_;
	std::unique_ptr<char[]> in_buffer_;  // likewise: the file read in one or two read(2)
	kora::UniqueFile in_;
	kora::UniqueFile out_;
	uid_t uid_ = 0;
	gid_t gid_ = 0;
	mode_t perm_ = 0;
	int last_byte_ = -1;  // last byte written, -1 before the first
	bool temp_exists_ = false;
};

}  // namespace kora::file
