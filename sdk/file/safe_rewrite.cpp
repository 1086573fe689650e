// safe_rewrite.cpp - the temporary-file rewrite every settings writer uses, and the
// line reader it is driven with (see safe_rewrite.hpp for the rules).
#include "file/safe_rewrite.hpp"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "file/line_format.hpp"
#include "kora/error.h"

namespace kora::file {

// ---- LineReader ----------------------------------------------------------------

LineReader::~LineReader() { std::free(buf_); }

bool LineReader::next(FILE *in) noexcept {
	errno = 0;
	len_ = ::getline(&buf_, &cap_, in);
	if (len_ < 0) {
		alloc_failed_ = (errno == ENOMEM);
		len_ = 0;
		return false;
	}
	return true;
}

bool LineReader::failed(FILE *in) const noexcept {
	return alloc_failed_ || (in != nullptr && std::ferror(in) != 0);
}

size_t LineReader::text_size() const noexcept {
	const void *lf = len_ > 0 ? std::memchr(buf_, '\n', static_cast<size_t>(len_)) : nullptr;
	return lf != nullptr ? static_cast<size_t>(static_cast<const char *>(lf) - buf_) : size();
}

// ---- SafeRewrite ---------------------------------------------------------------

namespace {

// Stream buffers that hold a whole settings file (and what a writer adds), up to a
// bound; beyond it stdio's own buffer size serves.
constexpr size_t kMinBuffer = 64 * 1024;
constexpr size_t kMaxBuffer = 16 * 1024 * 1024;

}  // namespace

SafeRewrite::~SafeRewrite() { abandon(); }

int SafeRewrite::begin(const char *path, const char *mode) noexcept {
	try {
		path_ = path;
	} catch (const std::bad_alloc &) {
		return KLIB_ERR_OUT_OF_MEMORY;
	}
	in_ = kora::UniqueFile(kora::robust_fopen(path, mode));
	if (!in_)
		return KLIB_ERR_OPEN;
	struct stat st;
	if (::fstat(fileno(in_.get()), &st) != 0)
		return KLIB_ERR_STAT;
	if (S_ISDIR(st.st_mode)) {
		errno = EISDIR;
		return KLIB_ERR_OPEN;
	}
	uid_ = st.st_uid;
	gid_ = st.st_gid;
	perm_ = st.st_mode & 07777;
	size_t want = static_cast<size_t>(st.st_size) + 1;
	if (want > 1 && want <= kMaxBuffer) {
		in_buffer_.reset(new (std::nothrow) char[want]);
		if (in_buffer_ && std::setvbuf(in_.get(), in_buffer_.get(), _IOFBF, want) != 0)
			in_buffer_.reset();
	}
	return create_temp(static_cast<size_t>(st.st_size));
}

int SafeRewrite::begin_missing(const char *path, uid_t uid, gid_t gid, mode_t perm) noexcept {
	try {
		path_ = path;
	} catch (const std::bad_alloc &) {
		return KLIB_ERR_OUT_OF_MEMORY;
	}
	uid_ = uid;
	gid_ = gid;
	perm_ = perm;
	return create_temp(0);
}

int SafeRewrite::create_temp(size_t expected_size) noexcept {
	// "%s.XXXXXX" in a 4096-byte buffer: a longer path cannot name a temporary file.
	char name[4096];
	int n = std::snprintf(name, sizeof name, "%s.XXXXXX", path_.c_str());
	if (n < 0 || static_cast<size_t>(n) >= sizeof name) {
		errno = ENAMETOOLONG;
		return KLIB_ERR_OPEN;
	}
	kora::UniqueFd fd(::mkostemp(name, O_CLOEXEC));
	if (!fd)
		return KLIB_ERR_OPEN;
	try {
		temp_ = name;
	} catch (const std::bad_alloc &) {
		int saved = errno;
		::unlink(name);
		errno = saved;
		return KLIB_ERR_OUT_OF_MEMORY;
	}
	temp_exists_ = true;
	out_ = kora::UniqueFile(::fdopen(fd.get(), "w"));
	if (!out_) {
		abandon();  // closes the descriptor (still owned by fd) and removes the file
		return KLIB_ERR_OPEN;
	}
	fd.release();
	size_t want = expected_size + kMinBuffer;
	if (expected_size > 0 && want <= kMaxBuffer) {
		out_buffer_.reset(new (std::nothrow) char[want]);
		if (out_buffer_ && std::setvbuf(out_.get(), out_buffer_.get(), _IOFBF, want) != 0)
			out_buffer_.reset();
	}
	last_byte_ = -1;
	return 0;
}

int SafeRewrite::put(const char *data, size_t size) noexcept {
	if (size == 0)
		return 0;
	if (std::fwrite(data, 1, size, out_.get()) != size)
		return KLIB_ERR_WRITE;
	last_byte_ = static_cast<unsigned char>(data[size - 1]);
	return 0;
}

int SafeRewrite::put(const char *text) noexcept { return put(text, std::strlen(text)); }

int SafeRewrite::put_pair(const char *format, const char *key, const char *value) noexcept {
	int code = write_pair(out_.get(), format, key, value);
	if (code == 0) {
		const char *f = format != nullptr ? format : kDefaultLineFormat;
		size_t len = std::strlen(f);
		// The last byte written is the format's last byte unless it ends with "%s".
		if (len >= 2 && f[len - 2] == '%' && f[len - 1] == 's' &&
		    (len < 3 || f[len - 3] != '%')) {
			size_t vlen = std::strlen(value);
			last_byte_ = vlen > 0 ? static_cast<unsigned char>(value[vlen - 1]) : '\0';
		} else if (len > 0) {
			last_byte_ = static_cast<unsigned char>(f[len - 1]);
		}
	}
	return code;
}

int SafeRewrite::start_line() noexcept {
	if (last_byte_ < 0 || last_byte_ == '\n')
		return 0;
	return put("\n", 1);
}

int SafeRewrite::commit() noexcept {
	FILE *out = out_.get();
	int fd = fileno(out);
	if (std::fflush(out) != 0 || ::fsync(fd) != 0 || ::fchown(fd, uid_, gid_) != 0 ||
	    ::fchmod(fd, perm_) != 0) {
		abandon();
		return KLIB_ERR_WRITE;
	}
	if (out_.close() != 0) {
		abandon();
		return KLIB_ERR_WRITE;
	}
	// Whatever rename does, the temporary file is no longer ours to remove: after a
	// failure it stays beside the unchanged file.
	temp_exists_ = false;
	if (::rename(temp_.c_str(), path_.c_str()) != 0)
		return KLIB_ERR_RENAME;
	return 0;
}

void SafeRewrite::abandon() noexcept {
	int saved = errno;
	if (out_)
		__fpurge(out_.get());  // what is still buffered goes nowhere: no needless write
	out_.close();
	if (temp_exists_) {
		::unlink(temp_.c_str());
		temp_exists_ = false;
	}
	errno = saved;
}

}  // namespace kora::file
