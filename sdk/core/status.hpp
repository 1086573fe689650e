// status.hpp - the one shape in which library and updater code carries a failure
// from where it happens to the C boundary: the library error code (a multiple of
// 0x100, 0 for success) and the errno seen with it (0 when no system call failed).
//
// Inside the library, functions return a Status (or a value and a Status) and never
// touch the process-wide error state themselves. The exported C function that
// called them records the code once, with its own source file and line, and turns
// the outcome into the library convention (-1 plus the code, or the result a
// caller relies on). "Not found" is a result, not a failure: it is returned as a
// value (or as KLIB_ERR_NOT_FOUND where a caller must tell it apart) and recorded
// at the boundary like the rest.
//
// Use:
//   kora::Status st = read_settings(path, &value);
//   if (!st.ok()) {
//       KORA_LOG_FAILURE(st, "read", path);   // "file.cpp:42 read /etc/x: Input/output error, koraerr=0x0A00"
//       return KORA_FAIL(st);                  // records st.code() here, returns -1
//   }
#pragma once

#include <cerrno>
#include <cstring>
#include <initializer_list>

#include "core/report.hpp"
#include "kora/error.h"

namespace kora {

class [[nodiscard]] Status {
 public:
	constexpr Status() noexcept = default;

	static constexpr Status Ok() noexcept { return Status(); }
	// A failure with `code` and the errno that came with it (0: none).
	static constexpr Status Fail(int code, int sys_errno = 0) noexcept {
		return Status(code, sys_errno);
	}
	// A failure of the system call that just returned: `code` and the current errno.
	static Status FromErrno(int code) noexcept { return Status(code, errno); }

	constexpr bool ok() const noexcept { return code_ == 0; }
	constexpr int code() const noexcept { return code_; }
	constexpr int sys_errno() const noexcept { return errno_; }
	// The errno's text for messages; "no system error" when none was kept.
	const char *error_text() const noexcept {
		return errno_ != 0 ? std::strerror(errno_) : "no system error";
	}

 private:
	constexpr Status(int code, int sys_errno) noexcept : code_(code), errno_(sys_errno) {}

	int code_ = 0;
	int errno_ = 0;
};

// One row of an errno-to-code table: a module whose codes depend on errno keeps
// its own table (a database open maps EACCES to 0x0300, a put maps EIO to 0x6C00 ...).
struct ErrnoCode {
	int sys_errno;
	int code;
};

// The code the table gives `sys_errno`, or `fallback` when it lists none.
constexpr int code_for_errno(int sys_errno, std::initializer_list<ErrnoCode> table,
                             int fallback) noexcept {
	for (const ErrnoCode &row : table)
		if (row.sys_errno == sys_errno)
			return row.code;
	return fallback;
}

// Records `status` in the error state with the caller's file and line; returns -1
// so that a boundary can `return record_failure(...)`.
inline int record_failure(const Status &status, const char *file, int line) noexcept {
	KLIBErrorSet(status.code(), file, line);
	return -1;
}

}  // namespace kora

// At the C boundary: records the status's code with this file and line, gives -1.
#define KORA_FAIL(status) ::kora::record_failure((status), KORA_SOURCE_FILE, __LINE__)

// At the C boundary, for a result that is not -1 (0 with KLIB_ERR_NOT_FOUND, NULL,
// -2 ...): records the status's code with this file and line; the caller returns
// its own failure value.
#define KORA_RECORD(status) \
	static_cast<void>(::kora::record_failure((status), KORA_SOURCE_FILE, __LINE__))

// The diagnostic for a failure the caller's messages do not already name: the
// operation, the path or device, the errno text and the library code, at LOG_ERR
// with the "%s:%d " prefix ("file_set_key_value.cpp:88 rename /etc/x.Ab12Cd:
// Device or resource busy, koraerr=0x2800").
#define KORA_LOG_FAILURE(status, operation, path)                                     \
	KORA_LOG_ERR("%s %s: %s, koraerr=0x%04X", (operation), (path), (status).error_text(), \
	             static_cast<unsigned>((status).code()))
