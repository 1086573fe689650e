// autoblock_mmap_process.cpp - AutoBlockIMmapProcess: the auto-block list walked
// record by record through 64 KiB mappings, never read whole into memory, under the
// list's own flock; each live record goes to the mode's action.
#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "autoblock/autoblock_internal.hpp"
#include "core/export.hpp"

namespace kora::autoblock {

namespace {

// What a record's action answers.
enum Outcome { kGoOn = 0, kStop = 1, kMatch = 2 };

// The copy modes' output, gathered a window at a time: one write(2) per 64 KiB
// instead of one per record.
class Output {
 public:
	explicit Output(int fd) noexcept : fd_(fd) {}
	Status put(const AUTOBLOCKRECORD &record) noexcept {
		if (used_ == sizeof buf_)
			if (Status st = flush(); !st.ok())
				return st;
		std::memcpy(buf_ + used_, &record, sizeof record);
		used_ += sizeof record;
		return Status::Ok();
	}
	Status flush() noexcept {
		if (used_ > 0 && write_full(fd_, buf_, used_) != 0)
			return Status::FromErrno(KLIB_ERR_WRITE);
		used_ = 0;
		return Status::Ok();
	}

 private:
	int fd_;
	size_t used_ = 0;
	char buf_[kWindowSize];
};

// One walk: the parameters, the mode's argument and output, what was seen.
struct Walk {
	const AUTOBLOCKMMAPPARAM &param;
	int fd_out;
	void *arg;
	Output *out;
	bool matched = false;  // an action answered kMatch
	bool changed = false;  // mode 3 zeroed a record in the mapping
};

bool address_listed(const uint32_t *addrs, uint32_t addr) noexcept {
	for (; *addrs != 0; ++addrs)
		if (*addrs == addr)
			return true;
	return false;
}

// The mode's action on one live record (the Part's callbacks of modes 1 to 4 and the
// caller's of mode 0). A failed output write ends the walk through *st.
int act(Walk &walk, AUTOBLOCKRECORD *record, Status *st) noexcept {
	const uint32_t *addr = static_cast<const uint32_t *>(walk.arg);
	switch (walk.param.iMode) {
	case AUTOBLOCK_MODE_CALLBACK:
		return walk.param.pfnRecord(walk.fd_out, record, walk.arg);
	case AUTOBLOCK_MODE_COPY_UNLESS:  // AutoBlockICopyUnlessMatch
		if (record->uAddr == *addr)
			return kMatch;
		*st = walk.out->put(*record);
		return kGoOn;
	case AUTOBLOCK_MODE_COPY_UNLISTED:  // AutoBlockICopyUnlessListed
		if (!address_listed(addr, record->uAddr))
			*st = walk.out->put(*record);
		return kGoOn;
	case AUTOBLOCK_MODE_ZERO_MATCH:  // AutoBlockIZeroMatch
		if (record->uAddr == *addr) {
			record->tBlocked = 0;
			record->uAddr = 0;
			walk.changed = true;
		}
		return kGoOn;
	default:  // AUTOBLOCK_MODE_FIND, AutoBlockIMatch
		return record->uAddr == *addr ? kStop : kGoOn;
	}
}

// True when the record takes part: inside the walked range, not empty, not expired.
bool is_live(const AUTOBLOCKMMAPPARAM &param, int64_t offset, const AUTOBLOCKRECORD &record) {
	if (offset + kRecordSize <= param.cbStart || record.tBlocked == 0 || record.uAddr == 0)
		return false;
	const int64_t blocked = static_cast<int32_t>(le32toh(static_cast<uint32_t>(record.tBlocked)));
	return param.cSecExpire == 0 || blocked + param.cSecExpire > param.tNow;
}

// Walks the `count` records of the window mapped at `base` (file offset `offset`).
int walk_window(Walk &walk, char *base, int64_t offset, int64_t count, Status *st) noexcept {
	for (int64_t i = 0; i < count; ++i) {
		auto *record = reinterpret_cast<AUTOBLOCKRECORD *>(base + i * kRecordSize);
		if (!is_live(walk.param, offset + i * kRecordSize, *record))
			continue;
		const int outcome = act(walk, record, st);
		if (!st->ok() || outcome == kStop)
			return outcome;
		if (outcome == kMatch)
			walk.matched = true;
	}
	return kGoOn;
}

// Maps one window, walks it, writes mode 3's changes back and unmaps it.
int map_and_walk(Walk &walk, int fd, int64_t offset, int64_t bytes, Status *st) noexcept {
	void *base = ::mmap(nullptr, static_cast<size_t>(bytes), walk.param.iProt,
	                    walk.param.iMapFlags, fd, static_cast<off_t>(offset));
	if (base == MAP_FAILED) {
		*st = Status::FromErrno(KORA_ERR_AUTOBLOCK_MMAP);
		KORA_LOG_ERRNO(LOG_ERR, st->sys_errno(), "mmap() failed!! errno=[%d/%m]", st->sys_errno());
		return kGoOn;
	}
	walk.changed = false;
	const int outcome = walk_window(walk, static_cast<char *>(base), offset, bytes / kRecordSize, st);
	if (walk.changed && ::msync(base, static_cast<size_t>(bytes), MS_SYNC) != 0 && st->ok())
		*st = Status::FromErrno(KLIB_ERR_WRITE);
	::munmap(base, static_cast<size_t>(bytes));
	return outcome;
}

// True when the mode has what it needs: its argument, an output for the copies, a
// callback for mode 0, and for mode 3 a mapping whose writes reach the file.
bool mode_is_usable(const AUTOBLOCKMMAPPARAM &param, int fd_out, const void *arg) noexcept {
	switch (param.iMode) {
	case AUTOBLOCK_MODE_CALLBACK:  // the argument is the caller's own business
		return param.pfnRecord != nullptr;
	case AUTOBLOCK_MODE_COPY_UNLESS:
	case AUTOBLOCK_MODE_COPY_UNLISTED:
		return arg != nullptr && fd_out >= 0;
	case AUTOBLOCK_MODE_ZERO_MATCH:
		return arg != nullptr && (param.iProt & PROT_WRITE) != 0 &&
		       (param.iMapFlags & MAP_SHARED) != 0 && (param.iOpenFlags & O_ACCMODE) == O_RDWR;
	case AUTOBLOCK_MODE_FIND:
		return arg != nullptr;
	default:
		return false;
	}
}

Status bad_parameters() noexcept {
	KORA_LOG_ERR("Bad parameters");
	return Status::Fail(KLIB_ERR_BAD_PARAMETER);
}

// The windows of the locked file: whole 64 KiB windows, then the rest's whole records.
Status walk_file(Walk &walk, int fd, int64_t size, int *result) noexcept {
	for (int64_t offset = 0; offset < size; offset += kWindowSize) {
		const int64_t bytes = std::min<int64_t>(kWindowSize, size - offset) / kRecordSize * kRecordSize;
		if (bytes == 0)
			break;
		if (offset + bytes <= walk.param.cbStart)
			continue;  // ends before the start: never mapped
		Status st;
		if (map_and_walk(walk, fd, offset, bytes, &st) == kStop && st.ok()) {
			*result = 1;
			return walk.out->flush();
		}
		if (!st.ok())
			return st;
	}
	*result = walk.param.iMode == AUTOBLOCK_MODE_COPY_UNLESS ? (walk.matched ? 0 : 1) : 0;
	return walk.out->flush();
}

}  // namespace

Status walk(const AUTOBLOCKMMAPPARAM *param, int fd_out, void *arg, int *result) noexcept {
	if (param == nullptr || param->cbFile <= 0)
		return bad_parameters();
	UniqueFd fd;
	if (Status st = open_locked(param->szPath, param->iOpenFlags, param->iLockOp, fd); !st.ok())
		return st;
	if (!mode_is_usable(*param, fd_out, arg))
		return bad_parameters();
	// The size is the locked file's own: a list replaced since the caller looked at it
	// is never mapped beyond its end.
	struct stat st{};
	if (::fstat(fd.get(), &st) != 0)
		return Status::FromErrno(KLIB_ERR_STAT);
	Output out(fd_out);
	Walk w{*param, fd_out, arg, &out};
	Status status = walk_file(w, fd.get(), std::min<int64_t>(param->cbFile, st.st_size), result);
	AutoBlockIFileClose(fd.release());
	return status;
}

}  // namespace kora::autoblock

extern "C" KORA_EXPORT int AutoBlockIMmapProcess(const AUTOBLOCKMMAPPARAM *pParam, int fdOut,
                                                 void *pArg) {
	int result = 0;
	kora::Status st = kora::autoblock::walk(pParam, fdOut, pArg, &result);
	return st.ok() ? result : KORA_FAIL(st);
}
