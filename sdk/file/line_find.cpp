// line_find.cpp - finds the line that KLIBFileAddLine and KLIBFileSetLine work on:
// the first (or, with OP_FIND_LAST, the last) line that the pattern matcher accepts.
#include "core/report.hpp"
#include "file/lines_internal.hpp"

namespace kora::file_lines {

long find_target_line(FILE *in, const char *pattern, int flags) noexcept {
	kora::file::LineReader line;
	long number = 0;
	long target = 0;
	while (line.next(in)) {
		++number;
		if (KLIBFileLineMatch(line.data(), pattern, flags) != 1)
			continue;
		target = number;
		if ((flags & OP_FIND_LAST) == 0)
			return target;
	}
	if (line.failed(in)) {
		KORA_SET_ERROR(KLIB_ERR_READ);
		return -1;
	}
	return target;
}

}  // namespace kora::file_lines
