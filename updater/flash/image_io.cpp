// image_io.cpp - copying an image onto a flash device and comparing it with the
// device afterwards, one block at a time.
//
// The comparison reads both files in chunks of several blocks (up to 128 KiB, as
// cmp reads a flash device: one request instead of sixteen) and compares them
// block by block: a difference is still reported at the offset of the block it
// lies in.
#include "flash/image_io.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "core/fd.hpp"
#include "report/log.h"
#include "context/run_context.h"

namespace kora::updater {

namespace {

constexpr size_t kChunkLimit = 128 * 1024;

// One block buffer; nullptr (errno ENOMEM) when it cannot be had.
std::unique_ptr<char[]> allocate(size_t size) {
	std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
	if (!buffer)
		errno = ENOMEM;
	return buffer;
}

// Adds `bytes` to the progress of the writing and reports it when counted.
void count_progress(uint64_t bytes, bool counted) {
	if (!counted)
		return;
	gUpdateState.ullProgressDone += bytes;
	report_write_progress();
}

// The end-of-image check shared by the copy and the comparison.
bool whole_image(const char *func, const char *file, uint64_t done, uint64_t expected) {
	if (done == expected)
		return true;
	int err = errno;
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
	              "read file [%s] only %llu bytes, %llu bytes needed: (%d) %s.", file,
	              static_cast<unsigned long long>(done), static_cast<unsigned long long>(expected),
	              err, strerror(err));
	return false;
}

// Opens `path` with `flags`; logs a failure under `func`.
kora::UniqueFd open_logged(const char *func, const char *path, int flags) {
	kora::UniqueFd fd(kora::robust_open(path, flags));
	if (!fd) {
		int err = errno;
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, func),
		              "open [%s] error: (%d) %s.", path, err, strerror(err));
	}
	return fd;
}

// One comparison: whose messages, which files, the block size, whether the
// matching bytes count in the progress of the writing.
struct Comparison {
	const char *func;
	const char *file;
	const char *device;
	size_t block;
	bool counted;
	uint64_t limit = UINT64_MAX;  // compare no more than this many bytes of the file
};

// Compares the blocks of one chunk at offset `at`: `image_bytes` read from the
// image, `device_bytes` from the device. False (logged) at the first block that
// differs or that the device could not give whole.
bool compare_chunk(const Comparison &c, const char *image, size_t image_bytes, const char *flash,
                   size_t device_bytes, uint64_t at) {
	for (size_t off = 0; off < image_bytes; off += c.block) {
		size_t len = std::min(c.block, image_bytes - off);
		if (off + len > device_bytes) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, c.func),
			              "read file [%s] error: (%d) %s.", c.device, 0, "end of device");
			return false;
		}
		if (memcmp(image + off, flash + off, len) != 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, c.func),
			              "compare file [%s] vs [%s] error at offset 0x%llX", c.file, c.device,
			              static_cast<unsigned long long>(at + off));
			return false;
		}
		count_progress(len, c.counted);
	}
	return true;
}

int compare(const Comparison &c, uint64_t size) {
	kora::UniqueFd image = open_logged(c.func, c.file, O_RDONLY | O_NONBLOCK);
	if (!image)
		return -1;
	kora::UniqueFd flash = open_logged(c.func, c.device, O_RDONLY);
	if (!flash)
		return -1;
	size_t chunk = std::max<size_t>(1, kChunkLimit / c.block) * c.block;
	std::unique_ptr<char[]> image_buf = allocate(chunk), flash_buf = allocate(chunk);
	if (!image_buf || !flash_buf) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, c.func),
		              "malloc [%d] fail: (%d) %s.", static_cast<int>(c.block), errno,
		              strerror(errno));
		return -1;
	}
	uint64_t compared = 0;
	for (;;) {
		size_t want = static_cast<size_t>(std::min<uint64_t>(chunk, c.limit - compared));
		ssize_t n = want == 0 ? 0 : kora::read_full(image.get(), image_buf.get(), want);
		if (n < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, c.func),
			              "read file [%s] error: (%d) %s.", c.file, errno, strerror(errno));
			return -1;
		}
		if (n == 0)
			break;
		ssize_t m = kora::read_full(flash.get(), flash_buf.get(), static_cast<size_t>(n));
		if (m < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, c.func),
			              "read file [%s] error: (%d) %s.", c.device, errno, strerror(errno));
			return -1;
		}
		if (!compare_chunk(c, image_buf.get(), static_cast<size_t>(n), flash_buf.get(),
		                   static_cast<size_t>(m), compared))
			return -1;
		compared += static_cast<uint64_t>(n);
	}
	return whole_image(c.func, c.file, compared, size) ? 0 : -1;
}

// The comparison of `file` and `device` over `size` bytes; -1 at once (no message)
// for a NULL path, a size of 0 or a block size of 0 or less.
int compare_files(const char *func, const char *file, const char *device, uint64_t size, int block,
                  bool counted) {
	if (file == nullptr || device == nullptr || size == 0 || block <= 0)
		return -1;
	return compare({func, file, device, static_cast<size_t>(block), counted}, size);
}

}  // namespace

int write_progress_value() noexcept {
	uint64_t total = gUpdateState.ullProgressTotal;
	if (total == 0)
		return 60;  // nothing to measure: every copy of 0 bytes fails anyway
	uint64_t done = std::min(gUpdateState.ullProgressDone, total);
	return 60 + static_cast<int>(done * 40 / total);
}

void report_write_progress() noexcept { current_run().progress().advance(write_progress_value()); }

int verify_device_prefix(const char *file, const char *device, uint64_t bytes, int block) {
	if (file == nullptr || device == nullptr || block <= 0)
		return -1;
	if (bytes == 0)
		return 0;  // nothing to hold
	return compare({"UPDTVerifyFile", file, device, static_cast<size_t>(block), false, bytes}, bytes);
}

}  // namespace kora::updater

using kora::updater::count_progress;

int UPDTCopyFile(const char *pszFile, const char *pszDevice, uint64_t ullSize, int cbBlock) {
	if (pszFile == nullptr || pszDevice == nullptr || ullSize == 0 || cbBlock <= 0)
		return -1;
	kora::UniqueFd image = kora::updater::open_logged(__func__, pszFile, O_RDONLY | O_NONBLOCK);
	if (!image)
		return -1;
	kora::UniqueFd device = kora::updater::open_logged(__func__, pszDevice, O_WRONLY);
	if (!device)
		return -1;
	std::unique_ptr<char[]> buffer = kora::updater::allocate(static_cast<size_t>(cbBlock));
	if (!buffer) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, __func__),
		              "malloc [%d] fail: (%d) %s.", cbBlock, errno, strerror(errno));
		return -1;
	}
	uint64_t copied = 0;
	for (;;) {
		ssize_t n = kora::read_full(image.get(), buffer.get(), static_cast<size_t>(cbBlock));
		if (n < 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, __func__),
			              "read file [%s] error: (%d) %s.", pszFile, errno, strerror(errno));
			return -1;
		}
		if (n == 0)
			break;
		if (kora::write_full(device.get(), buffer.get(), static_cast<size_t>(n)) != 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, __func__),
			              "write file [%s] error: (%d) %s.", pszDevice, errno, strerror(errno));
			return -1;
		}
		copied += static_cast<uint64_t>(n);
		count_progress(static_cast<uint64_t>(n), true);
	}
	if (device.close() != 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FILE_LINE_FUNC(KORA_SOURCE_FILE, __func__),
		              "write file [%s] error: (%d) %s.", pszDevice, errno, strerror(errno));
		return -1;
	}
	return kora::updater::whole_image(__func__, pszFile, copied, ullSize) ? 0 : -1;
}

int UPDTVerifyFile(const char *pszFile, const char *pszDevice, uint64_t ullSize, int cbBlock) {
	return kora::updater::compare_files(__func__, pszFile, pszDevice, ullSize, cbBlock, true);
}
