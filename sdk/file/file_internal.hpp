// file_internal.hpp - the settings area's internal interface, shared by its readers
// and writers: the line tests of the text format, the line reader, the safe
// rewrite, and the pieces of the line and section writers (finding the target
// line, creating a missing file, appending in place).
//
// Internal functions return a kora::Status and never touch the error state: the
// exported function records the outcome once (core/status.hpp). System-call
// failures are logged where they happen, with the operation, the path and the
// errno text; a missing file is not logged (callers create it or report 0x0900).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <string.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/fd.hpp"
#include "core/settings_file.hpp"
#include "core/status.hpp"
#include "kora/file.h"

namespace kora::file {

// ---- The text format (settings_text.cpp) -----------------------------------------

// A comment line has "#" or ";" in column 0.
inline bool is_comment(const char *line) noexcept { return line[0] == '#' || line[0] == ';'; }

// White space of the C locale (SPACE, TAB, LF, VT, FF, CR).
inline bool is_c_space(char c) noexcept {
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits a key line in place. Leading "=" are skipped; the key token runs from there
// to the next "=", which is cut to a NUL. Returns the key token (untrimmed) and sets
// *value to the text after that "=" (LF included), or to nullptr without one.
char *split_key_line(char *line, char **value) noexcept;

// Trims `text` in place with the library's trimming (blanks, then one pair of
// enclosing double quotes). False when trimming failed.
bool trim_in_place(char *text) noexcept;

// Quick pre-test: a line that does not hold `key` anywhere cannot be a key line of
// it (the trimmed key is a part of the line), so it needs no copy and no split.
inline bool may_hold_key(const char *line, size_t size, const char *key, size_t key_len) noexcept {
	return key_len == 0 || ::memmem(line, size, key, key_len) != nullptr;
}

// Key comparison of a key line, on a copy the caller owns (it is cut): 1 when `copy`
// is no comment and its trimmed key equals `key`, else 0.
int key_line_matches(char *copy, const char *key) noexcept;

// A key line as the key reader sees it, parsed in place on a copy the caller owns
// (it is cut). False for a comment or a key that cannot be trimmed. Otherwise *key
// is the trimmed key and *value the trimmed value, or nullptr when the line has
// none (no "=", or nothing after it up to the line end).
bool parse_key_line(char *line, const char **key, const char **value) noexcept;

// True when a key line written with `key` reads back as `key`: the key is not
// empty, has no blank (TAB, LF, CR, SPACE) at either end, holds no "=", does not
// start with "#" or ";" (a comment) and is not enclosed in double quotes (trimming
// would drop them). Any other key would be stored under a name no reader finds.
bool key_is_writable(const char *key) noexcept;

// The text of a line without its line end: the LF and a CR before it (a CRLF file
// reads like an LF file).
size_t text_size_without_line_end(const char *line, size_t size) noexcept;

// The line matcher behind KLIBFileLineMatch, for the area's own readers and writers
// (file_line_match.cpp): *matched as the flags ask; a comment never matches. A
// failed upper-casing (OP_MATCH_NOCASE) gives its code and no match.
Status match_line(const char *line, const char *pattern, int flags, bool *matched) noexcept;

// A line that the section reader takes as the end of a section body: any line whose
// first byte is "[", a well-formed header or not.
inline bool ends_section_body(const char *line) noexcept { return line[0] == '['; }

// True when `line` (`size` bytes, its LF included) is the header of section `name`
// (KLIBFileIsSection and KLIBFileMatchSection).
bool is_header_of(const char *line, size_t size, const char *name) noexcept;

// ---- Key lines in a text held in memory (key_line_scan.cpp) ---------------------

// A whole file read into memory.
struct FileText {
	std::unique_ptr<char[]> bytes;
	size_t size = 0;
	std::string_view view() const noexcept { return {bytes.get(), size}; }
};

// A line of a text in memory: bytes [begin, end), its LF included when it has one.
struct LineSpan {
	size_t begin;
	size_t end;
};

// The key lines of `key` in `text`, in order: the lines key_line_matches accepts,
// found in one pass over the line starts (see key_line_scan.cpp).
std::vector<LineSpan> find_key_lines(std::string_view text, const char *key);

// ---- Reading lines (line_reader.cpp) --------------------------------------------

// Reads lines of any length with getline; owns the line buffer. A read that fails
// keeps its errno, so that the failure can be reported with it.
class LineReader {
 public:
	LineReader() noexcept = default;
	LineReader(const LineReader &) = delete;
	LineReader &operator=(const LineReader &) = delete;
	~LineReader();

	// Reads the next line (its LF included when present): true, or false at the end
	// of the file or on a read error (tell them apart with status()).
	bool next(FILE *in) noexcept;
	// After next() gave false: Ok at the end of the file; `code` with the read's
	// errno when reading stopped on an error (a failed read, a directory, no memory
	// for a long line). The failure is logged with `path`.
	Status status(FILE *in, int code, const char *path) const noexcept;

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
	int errno_ = 0;  // the errno of a failed read, 0 at the end of the file
};

// KLIBFileGetKeyValue without the boundary, for the area's callers in other areas:
// *result is the value's length + 1 (copied into `buf` when it fits `size`), 0 when
// the key is absent (no failure). KLIB_ERR_OPEN, KLIB_ERR_READ, and
// KLIB_ERR_BUFFER_TOO_SMALL when a buffer is given and the value does not fit.
Status get_key_value(const char *path, const char *key, char *buf, int size, int flags,
                     int *result) noexcept;
// The same, and *holds_nul: whether the key line read holds a NUL byte, so that the
// value read (which ends at the first NUL) is less than the line stores.
Status get_key_value(const char *path, const char *key, char *buf, int size, int flags, int *result,
                     bool *holds_nul) noexcept;

// KLIBFileCheckKeyValue without the boundary (no NULL argument): *answer is 1 when
// the value of `key` equals `expected` ignoring ASCII case, 0 when it differs,
// `fallback` when the key is absent (*absent then true, when asked). A failed read
// gives the reader's code (logged with the key) and *answer 0.
Status check_key_value(const char *path, const char *key, const char *expected, int fallback,
                       int *answer, bool *absent = nullptr) noexcept;

// KLIBFileGetSection without the boundary: adds the pairs of `section` to *ppHash
// (which may move); a missing section adds nothing and is no failure.
Status get_section(const char *path, const char *section, PKLIBSZHASH *ppHash);

// KLIBFileIsSection: whether `line` (`size` bytes) is a section header, "[" first
// and "]" its last byte that is not white space.
bool is_section(const char *line, int size) noexcept;

// ErrKLIBFileAddSection without the boundary (no NULL argument): appends section
// `section` with the pairs of `hash` written with `format`; *added is false when
// the file has that section already (the file unchanged). KLIB_ERR_BAD_PARAMETER
// for LF or CR in the name or a value or an unusable format (nothing written), the
// appender's codes (a missing file is not created).
Status add_section(const char *path, const char *section, const KLIBSZHASH *hash,
                   const char *format, bool *added);

// KLIBFileModifySection without the boundary (no NULL path or section): with
// `write`, section `section` rewritten as `new_name` (NULL: its own name) holding
// the pairs of `hash`, else deleted; *found is false when the file has no such
// section (the file untouched). KLIB_ERR_BAD_PARAMETER as the exported function.
Status modify_section(const char *path, const char *section, const char *new_name,
                      const KLIBSZHASH *hash, bool write, const char *format, bool *found);

// ---- The readers and writers other areas call (file_get_line.cpp, file_set_line.cpp,
// file_add_line.cpp, file_set_key_value.cpp) --------------------------------------
//
// The exported functions without the boundary: the caller has checked what the
// exported function checks (no NULL path, pattern or key; no LF or CR in a line,
// key or value; a key that reads back; a line format taking two texts). Outcomes
// as the exported function's (kora/file.h), as a Status and a result.
// They may throw std::bad_alloc: call them inside kora::guarded.

// KLIBFileGetLine: *result is the line's length + 1 (copied into `buf`), 0 when no
// line matches. KLIB_ERR_OPEN, KLIB_ERR_READ, KLIB_ERR_BUFFER_TOO_SMALL.
Status get_line(const char *path, const char *pattern, char *buf, int size, int flags,
                int *result) noexcept;

// KLIBFileSetLine (`line` NULL deletes): *changed is false when no line matches
// (the file untouched).
Status set_line(const char *path, const char *pattern, const char *line, int flags,
                bool *changed);

// KLIBFileAddLine: *added is false when the pattern matches no line.
Status add_line(const char *path, const char *pattern, const char *line, int flags,
                bool *added);

// KLIBFileReplaceSubStr (a non-empty `old_text`; neither text holding LF or CR):
// *count is the number of replacements (counted on from the caller's value); none
// leaves the file untouched and is no failure.
Status replace_sub_str(const char *path, const char *old_text, const char *new_text, int *count);

// KLIBFileSetKeyValue.
Status set_key_value(const char *path, const char *key, const char *value,
                     const char *format);

// KLIBFileGetKeys: the pairs of `path` (only the keys of `pWanted` when given)
// split at any of `sep`, into *ppHash (which may move). KLIB_ERR_OPEN, KLIB_ERR_READ,
// KLIB_ERR_OUT_OF_MEMORY.
Status get_keys(const char *path, PKLIBSZLIST pWanted, PKLIBSZHASH *ppHash, const char *sep);

// The checks of KLIBFileSetKeys on its set hash (not NULL) and line format (NULL:
// the default): KLIB_ERR_BAD_PARAMETER when a key or value holds LF or CR, a key
// would not read back (key_is_writable) or the format does not take two texts.
Status check_settable_keys(const KLIBSZHASH *set, const char *format) noexcept;

// KLIBFileSetKeys: the keys of `pSet` set and those of `pDelete` (may be NULL)
// removed in one safe rewrite; the caller checked the keys and values are writable.
// *changed counts the lines changed, added or removed.
Status set_keys(const char *path, PKLIBSZHASH pSet, PKLIBSZHASH pDelete, const char *format,
                int &changed);

// A line written with a line format (key then value), as put_pair writes it.
// KLIB_ERR_BAD_PARAMETER (a format that does not take two texts),
// KLIB_ERR_OUT_OF_MEMORY.
Status format_pair(const char *format, const char *key, const char *value, std::string *line) noexcept;

// Opens a settings file for reading. KLIB_ERR_OPEN with errno when it cannot be
// opened (logged unless it is missing).
Status open_for_reading(const char *path, UniqueFile &in) noexcept;

// Opens a settings file that a writer changes, with `oflags` (O_RDONLY, O_RDWR,
// O_APPEND ...), into `fd`, and its fstat into *st: KLIB_ERR_OPEN (cannot open,
// logged unless missing; a directory, with EISDIR), KLIB_ERR_STAT.
Status open_for_writer(const char *path, int oflags, UniqueFd &fd, struct stat *st) noexcept;

// ---- The safe rewrite (safe_rewrite.cpp) ----------------------------------------
//
// Every writer that changes a settings file copies it line by line into an
// AtomicFile beside it (core/atomic_file.hpp), changing what the operation asks
// for, and commits it: the copy is synced, given the old file's owner, group and
// permission bits (less the others' bits and group write for a file that holds
// secrets: rewrite_attributes), renamed over the file and the directory synced. Before the
// rename every failure (and a writer that gives up or finds nothing to do) removes
// the temporary file and leaves the file unchanged; a failed rename
// (KLIB_ERR_RENAME) leaves the finished temporary file beside the unchanged file.
// A file that does not exist yet is created the same way (begin_missing), and is
// only put in place while its name is still free: KLIB_ERR_RENAME with EEXIST
// tells the writer that another process created it first, to rewrite that one.
//
// Use:
//   SafeRewrite rw;
//   Status st = rw.begin(path);
//   LineReader line;
//   while (st.ok() && line.next(rw.in())) st = rw.put(...);
//   if (st.ok()) st = line.status(rw.in(), KLIB_ERR_READ, path);
//   if (st.ok()) st = rw.commit();
class SafeRewrite {
 public:
	SafeRewrite() noexcept = default;
	SafeRewrite(const SafeRewrite &) = delete;
	SafeRewrite &operator=(const SafeRewrite &) = delete;

	// Opens `path` for reading with `mode` ("r" or "r+"), refuses a directory and
	// starts the copy. KLIB_ERR_OPEN (cannot open, a directory with EISDIR, the
	// temporary file cannot be made), KLIB_ERR_STAT (fstat failed).
	Status begin(const char *path, const char *mode = "r") noexcept;
	// Starts the copy of a file that does not exist yet: no input (in() is NULL);
	// the new file gets `attrs`.
	Status begin_missing(const char *path, const FileAttributes &attrs) noexcept;
	// Starts the copy as begin() does, but reads the whole file into *text at once
	// and closes it (in() is NULL then). A read that fails gives `read_code` with its
	// errno (logged); KLIB_ERR_OUT_OF_MEMORY.
	Status begin_whole(const char *path, FileText *text, int read_code) noexcept;

	// The open input stream (NULL after begin_missing) and the copy's stream.
	FILE *in() const noexcept { return in_.get(); }
	FILE *out() const noexcept { return out_.stream(); }
	const char *path() const noexcept { return out_.target().c_str(); }

	// Writes bytes, a text, or a pair with a line format (key then value).
	// KLIB_ERR_WRITE with errno; KLIB_ERR_BAD_PARAMETER for a line format that does
	// not take exactly two texts (core/line_format.hpp).
	Status put(const char *data, size_t size) noexcept;
	Status put(const char *text) noexcept;
	Status put_pair(const char *format, const char *key, const char *value) noexcept;
	// Writes the parts in order, with as few writev(2) calls as they allow.
	Status put_parts(const struct iovec *parts, int count) noexcept;
	// Writes an LF when something was written and it did not end with one, so that
	// added text starts a line of its own.
	Status start_line() noexcept;

	// Puts the copy in place: over the file (begin) or only while its name is free
	// (begin_missing). See above for the outcomes.
	Status commit() noexcept;

 private:
	// The copy's stream buffer holds the whole file and what a writer adds, up to a
	// bound, so a rewrite costs one write(2); the input's likewise one or two reads.
	std::unique_ptr<char[]> in_buffer_;  // declared before in_: it outlives it
	UniqueFile in_;
	AtomicFile out_;
	bool creating_ = false;
	int last_byte_ = -1;  // last byte written, -1 before the first
};

// ---- Modes (secret_files.cpp) --------------------------------------------------------
//
// Every file this area creates gets its mode from here, never from the caller's
// umask; a file that holds secrets (the main settings file, the account password
// files, the rsync secrets, the network backup sets) stays root's business: made
// 0600, and rewritten or appended to only without bits for others (nor group write).

// Whether `path` names one of the files that hold secrets.
bool holds_secrets(const char *path) noexcept;
// The mode of a new file at `path`: 0600 for a file that holds secrets, else 0644.
mode_t new_file_mode(const char *path) noexcept;
// What a rewrite of the existing file `st` at `path` gives the new one: its owner,
// group and mode, less the others' bits and group write when it holds secrets.
FileAttributes rewrite_attributes(const char *path, const struct stat &st) noexcept;
// Takes the others' bits and group write from the open file `fd` (`st` its status)
// when `path` holds secrets: before an append writes into it. KLIB_ERR_WRITE
// (logged).
Status keep_secrets_from_others(const char *path, int fd, const struct stat &st) noexcept;

// ---- The line and section writers (line_find.cpp, line_create.cpp, line_append.cpp)

// Finds the line that a line writer works on: numbering lines from 1, the first
// line that KLIBFileLineMatch accepts with `flags` (the last one with OP_FIND_LAST).
// Reads `in` from where it stands to its end. Sets *number to the line number, 0
// when no line matches. KLIB_ERR_READ on a read error.
Status find_target_line(FILE *in, const char *path, const char *pattern, int flags,
                        long *number) noexcept;

// Creates the missing file `path` holding `text`, owned by the process with the
// mode new_file_mode gives, through an AtomicFile: a failure leaves no file. *created is false when another process created the file first (it is left
// as it is and the caller works on it).
Status create_with_text(const char *path, const std::string &text, bool *created) noexcept;

// Opens `path` with `oflags` into `fd` and refuses a directory (KLIB_ERR_OPEN with
// EISDIR). When the file is missing and `create_text` is given, creates it holding
// that text instead (*created true, `fd` empty). KLIB_ERR_OPEN, KLIB_ERR_STAT, or a
// creation's code.
Status open_or_create(const char *path, int oflags, const std::string *create_text,
                      UniqueFd &fd, bool *created) noexcept;

// Appends in place to a file that other processes may append to at the same time
// (line_append.cpp). Root's appenders hold the file's lock for the call, a lock
// only root can take (lock/lock_table.hpp, take_file_lock: the account lock for an
// account file, else "<file>.lock", the one the file's other writers hold too), so
// they take turns: what they read before
// writing (whether the file ends with an LF, whether a section is there) stays true
// until they write, and no flock another user holds on the file stops them. A
// caller that is not root holds the flock of the file itself instead. Each addition
// is one write(2) to a file opened with O_APPEND, so an appender that takes no lock
// never splits it either.
//
// When the write or the fsync fails, the call cuts back what it wrote itself, and
// only while the file still ends with it; when another writer has appended since,
// nothing is cut (that would remove the other writer's text too) and the failure is
// reported all the same. A short write counts as a full disk (ENOSPC).
class Appender {
 public:
	// Takes the file's lock (root) and opens `path` for appending; the lock is held
	// until the Appender ends, also when the file is missing (its creation is then
	// made under it). KLIB_ERR_OPEN (missing, a directory), KLIB_ERR_STAT, the lock's
	// codes (KLIB_ERR_LOCK_TIMEOUT ...). errno is kept.
	Status open(const char *path) noexcept;
	// The open descriptor (readable: pread and a stream on a duplicate work).
	int fd() const noexcept { return fd_.get(); }
	// *open_line: the file is not empty and its last byte is no LF. KLIB_ERR_READ.
	Status ends_inside_a_line(bool *open_line) noexcept;
	// Appends `text` with one write, fsyncs and closes. KLIB_ERR_WRITE with errno.
	Status append(const std::string &text) noexcept;

 private:
	std::string path_;
	SettingsLock lock_;  // declared before the descriptor: released after its close
	UniqueFd fd_;
};

// The cut-back of a failed append: when the file `fd` still ends at `end`, cuts it
// back to `start` (dropping the bytes [start, end) this call wrote) and syncs it;
// when it has grown since, leaves it. Best effort: a failure changes nothing more.
void cut_back_own_text(int fd, off_t start, off_t end) noexcept;

}  // namespace kora::file
