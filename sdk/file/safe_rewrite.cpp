// safe_rewrite.cpp - the copy-and-replace every settings writer uses, on top of the
// atomic file writer (see file_internal.hpp for the rules).
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/line_format.hpp"
#include "file/file_internal.hpp"

namespace kora::file {

namespace {

// Stream buffers that hold a whole settings file (and what a writer adds), up to a
// bound; beyond it stdio's own buffer size serves.
constexpr size_t kMinBuffer = 64 * 1024;
constexpr size_t kMaxBuffer = 16 * 1024 * 1024;

// The output buffer for a copy of `size` bytes: 0 (stdio's own) beyond the bound.
size_t out_buffer_for(off_t size) noexcept {
	size_t want = static_cast<size_t>(size) + kMinBuffer;
	return want <= kMaxBuffer ? want : 0;
}

// Reads `fd` to its end into *text; `expected` (its size when opened) sizes the
// buffer, which grows when the file has grown since. False with errno.
bool read_whole(int fd, off_t expected, FileText *text) noexcept {
	size_t capacity = static_cast<size_t>(expected > 0 ? expected : 0) + 1;
	text->size = 0;
	for (;;) {
		std::unique_ptr<char[]> bytes(new (std::nothrow) char[capacity]);
		if (!bytes) {
			errno = ENOMEM;
			return false;
		}
		if (text->size > 0)
			std::memcpy(bytes.get(), text->bytes.get(), text->size);
		text->bytes = std::move(bytes);
		const ssize_t got = read_full(fd, text->bytes.get() + text->size, capacity - text->size);
		if (got < 0)
			return false;
		text->size += static_cast<size_t>(got);
		if (text->size < capacity)
			return true;  // the end of the file
		capacity *= 2;
	}
}

}  // namespace

Status SafeRewrite::begin(const char *path, const char *mode) noexcept {
	UniqueFd fd;
	struct stat st_in;
	if (Status st = open_for_writer(path, mode[1] == '+' ? O_RDWR : O_RDONLY, fd, &st_in); !st.ok())
		return st;
	in_ = UniqueFile(::fdopen(fd.get(), mode));
	if (!in_) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "fdopen", path);
		return st;
	}
	fd.release();
	size_t in_size = static_cast<size_t>(st_in.st_size) + 1;
	if (in_size > 1 && in_size <= kMaxBuffer) {
		in_buffer_.reset(new (std::nothrow) char[in_size]);
		if (in_buffer_ && std::setvbuf(in_.get(), in_buffer_.get(), _IOFBF, in_size) != 0)
			in_buffer_.reset();
	}
	creating_ = false;
	last_byte_ = -1;
	return out_.open(path, rewrite_attributes(path, st_in), out_buffer_for(st_in.st_size));
}

Status SafeRewrite::begin_whole(const char *path, FileText *text, int read_code) noexcept {
	UniqueFd fd;
	struct stat st_in;
	if (Status st = open_for_writer(path, O_RDONLY, fd, &st_in); !st.ok())
		return st;
	if (!read_whole(fd.get(), st_in.st_size, text)) {
		Status st = Status::FromErrno(errno == ENOMEM ? KLIB_ERR_OUT_OF_MEMORY : read_code);
		KORA_LOG_FAILURE(st, "read", path);
		return st;
	}
	(void)fd.close();  // read-only: nothing to report
	creating_ = false;
	last_byte_ = -1;
	return out_.open(path, rewrite_attributes(path, st_in));
}

Status SafeRewrite::begin_missing(const char *path, const FileAttributes &attrs) noexcept {
	creating_ = true;
	last_byte_ = -1;
	return out_.open(path, attrs, out_buffer_for(0));
}

Status SafeRewrite::put(const char *data, size_t size) noexcept {
	if (size == 0)
		return Status::Ok();
	if (Status st = out_.write(data, size); !st.ok()) {
		KORA_LOG_FAILURE(st, "write", out_.temp_path().c_str());
		return st;
	}
	last_byte_ = static_cast<unsigned char>(data[size - 1]);
	return Status::Ok();
}

Status SafeRewrite::put(const char *text) noexcept { return put(text, std::strlen(text)); }

Status format_pair(const char *format, const char *key, const char *value, std::string *line) noexcept {
	char *text = nullptr;
	size_t len = 0;
	FILE *mem = open_memstream(&text, &len);
	if (mem == nullptr)
		return Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
	Status st = write_pair(mem, format, key, value);
	if (std::fclose(mem) != 0 && st.ok())
		st = Status::FromErrno(KLIB_ERR_OUT_OF_MEMORY);
	if (st.ok()) {
		try {
			line->assign(text, len);
		} catch (const std::bad_alloc &) {
			st = Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
		}
	}
	std::free(text);
	return st;
}

Status SafeRewrite::put_pair(const char *format, const char *key, const char *value) noexcept {
	// Formatted into memory first: the last byte written decides start_line().
	std::string line;
	Status st = format_pair(format, key, value, &line);
	return st.ok() ? put(line.data(), line.size()) : st;
}

Status SafeRewrite::put_parts(const struct iovec *parts, int count) noexcept {
	if (Status st = out_.write_parts(parts, count); !st.ok()) {
		KORA_LOG_FAILURE(st, "write", out_.temp_path().c_str());
		return st;
	}
	for (int i = count - 1; i >= 0; --i) {
		if (parts[i].iov_len > 0) {
			last_byte_ = static_cast<const unsigned char *>(parts[i].iov_base)[parts[i].iov_len - 1];
			break;
		}
	}
	return Status::Ok();
}

Status SafeRewrite::start_line() noexcept {
	if (last_byte_ < 0 || last_byte_ == '\n')
		return Status::Ok();
	return put("\n", 1);
}

Status SafeRewrite::commit() noexcept {
	return out_.commit(creating_ ? Placement::kCreateOnly : Placement::kReplace);
}

}  // namespace kora::file
