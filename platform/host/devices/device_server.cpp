// device_server.cpp - the FUSE side of the device server: the files of its root,
// their opens, reads and writes, and the hand-over of controls.
#include "device_server.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "device_controls.hpp"
#include "operation.hpp"

namespace kora::devices {

namespace {

// Inode numbers: the root, mtd0 ... mtd7, md0 and the three test files.
constexpr fuse_ino_t kRoot = FUSE_ROOT_ID;
constexpr fuse_ino_t kFirstMtd = 2;
constexpr fuse_ino_t kMd = kFirstMtd + 8;
constexpr fuse_ino_t kChip = kMd + 1;
constexpr fuse_ino_t kLog = kMd + 2;
constexpr fuse_ino_t kFaults = kMd + 3;
constexpr fuse_ino_t kLastIno = kFaults;

// Requests of up to 1 MiB; cmp and other readers take this as the block size.
constexpr blksize_t kBlockSize = 128 * 1024;

// One open file: which one, for a flash device the range it was opened on, and
// whether it was opened for writing (the controls that change the flash need it).
struct Handle {
	fuse_ino_t ino;
	Range range;
	bool writable;
};

Devices &state(fuse_req_t req) { return *static_cast<Devices *>(fuse_req_userdata(req)); }

bool is_mtd(fuse_ino_t ino) { return ino >= kFirstMtd && ino < kMd; }
size_t mtd_index(fuse_ino_t ino) { return static_cast<size_t>(ino - kFirstMtd); }

std::string file_name(fuse_ino_t ino) {
	if (is_mtd(ino))
		return "mtd" + std::to_string(mtd_index(ino));
	switch (ino) {
	case kMd: return "md0";
	case kChip: return "chip";
	case kLog: return "log";
	case kFaults: return "faults";
	default: return "";
	}
}

bool exists(const Devices &d, fuse_ino_t ino) {
	if (ino == kRoot || ino == kLog || ino == kFaults)
		return true;
	if (is_mtd(ino))
		return d.flash && mtd_index(ino) < d.flash->device_count();
	if (ino == kMd)
		return d.md.has_value();
	return ino == kChip && d.flash != nullptr;
}

uint64_t file_size(const Devices &d, fuse_ino_t ino) {
	if (is_mtd(ino))
		return d.flash->partition(mtd_index(ino)).range.size;
	switch (ino) {
	case kMd: return d.md->dev_size;
	case kChip: return d.flash->bytes().size();
	case kLog: return d.log.size();
	case kFaults: return d.faults.describe().size();
	default: return 0;
	}
}

struct stat attributes(const Devices &d, fuse_ino_t ino) {
	struct stat st{};
	st.st_ino = ino;
	st.st_nlink = 1;
	st.st_blksize = kBlockSize;
	if (ino == kRoot) {
		st.st_mode = S_IFDIR | 0755;
		st.st_nlink = 2;
		return st;
	}
	bool read_only = ino == kChip || ino == kLog;
	st.st_mode = S_IFREG | (read_only ? 0444 : 0644);
	st.st_size = static_cast<off_t>(file_size(d, ino));
	return st;
}

void do_lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
	Devices &d = state(req);
	for (fuse_ino_t ino = kFirstMtd; parent == kRoot && ino <= kLastIno; ++ino) {
		if (file_name(ino) != name || !exists(d, ino))
			continue;
		fuse_entry_param e{};
		e.ino = ino;
		e.attr = attributes(d, ino);
		fuse_reply_entry(req, &e);  // no caching: sizes change with the partition table
		return;
	}
	fuse_reply_err(req, ENOENT);
}

void do_getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info *) {
	Devices &d = state(req);
	if (!exists(d, ino)) {
		fuse_reply_err(req, ENOENT);
		return;
	}
	struct stat st = attributes(d, ino);
	fuse_reply_attr(req, &st, 0);
}

// A device cannot be resized: truncate answers EINVAL, as for a character device.
// An O_TRUNC open (dd without conv=notrunc) arrives with the open (atomic O_TRUNC,
// see do_init) and leaves the device as it is. Owner, mode and times stay too.
void do_setattr(fuse_req_t req, fuse_ino_t ino, struct stat *, int to_set, fuse_file_info *fi) {
	if ((to_set & FUSE_SET_ATTR_SIZE) != 0 && ino != kRoot) {
		fuse_reply_err(req, EINVAL);
		return;
	}
	do_getattr(req, ino, fi);
}

// The MTD character device has no fsync: fsync and fdatasync answer EINVAL.
void do_fsync(fuse_req_t req, fuse_ino_t ino, int, fuse_file_info *) {
	fuse_reply_err(req, is_mtd(ino) || ino == kMd ? EINVAL : 0);
}

void do_init(void *, fuse_conn_info *conn) {
	if (conn->capable & FUSE_CAP_ATOMIC_O_TRUNC)
		conn->want |= FUSE_CAP_ATOMIC_O_TRUNC;
}

void do_readdir(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *) {
	if (ino != kRoot) {
		fuse_reply_err(req, ENOTDIR);
		return;
	}
	Devices &d = state(req);
	std::string buf(size, '\0');
	size_t used = 0;
	for (fuse_ino_t i = kFirstMtd + static_cast<fuse_ino_t>(off); i <= kLastIno; ++i) {
		if (!exists(d, i))
			continue;
		struct stat st = attributes(d, i);
		std::string name = file_name(i);
		size_t need = fuse_add_direntry(req, buf.data() + used, size - used, name.c_str(), &st,
		                                static_cast<off_t>(i - kFirstMtd + 1));
		if (need > size - used)
			break;
		used += need;
	}
	fuse_reply_buf(req, buf.data(), used);
}

void do_open(fuse_req_t req, fuse_ino_t ino, fuse_file_info *fi) {
	Devices &d = state(req);
	if (!exists(d, ino) || ino == kRoot) {
		fuse_reply_err(req, ino == kRoot ? EISDIR : ENOENT);
		return;
	}
	bool writable = (fi->flags & O_ACCMODE) != O_RDONLY;
	auto *handle = new Handle{ino, {}, writable};
	if (is_mtd(ino) || ino == kMd) {
		if (is_mtd(ino))
			handle->range = d.flash->partition(mtd_index(ino)).range;
		Operation op(d, req, file_name(ino), OpKind::kOpen);
		int err = op.inject();
		op.log(writable ? "rw" : "ro", -err);
		if (err != 0) {
			delete handle;
			fuse_reply_err(req, err);
			return;
		}
	}
	fi->fh = reinterpret_cast<uint64_t>(handle);
	fi->direct_io = 1;
	fi->keep_cache = 0;
	if (fuse_reply_open(req, fi) != 0)
		delete handle;  // the caller went away meanwhile
}

void do_release(fuse_req_t req, fuse_ino_t, fuse_file_info *fi) {
	delete reinterpret_cast<Handle *>(fi->fh);
	fuse_reply_err(req, 0);
}

// Replies with up to `size` bytes of `data` from `off`.
void reply_bytes(fuse_req_t req, std::string_view data, size_t size, off_t off) {
	size_t at = static_cast<size_t>(off);
	if (at >= data.size())
		fuse_reply_buf(req, nullptr, 0);
	else
		fuse_reply_buf(req, data.data() + at, std::min(size, data.size() - at));
}

void read_flash(fuse_req_t req, Devices &d, const Handle &h, size_t size, off_t off) {
	Operation op(d, req, file_name(h.ino), OpKind::kRead);
	int err = op.inject();
	uint64_t at = static_cast<uint64_t>(off);
	size_t n = err == 0 ? d.flash->readable(h.range, at, size) : 0;
	op.log(hex(at) + "+" + std::to_string(size), err != 0 ? -err : static_cast<int64_t>(n));
	if (err != 0)
		fuse_reply_err(req, err);
	else if (n == 0)
		fuse_reply_buf(req, nullptr, 0);
	else
		fuse_reply_buf(req, reinterpret_cast<const char *>(d.flash->bytes().data() + h.range.start + at), n);
}

void do_read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, fuse_file_info *fi) {
	Devices &d = state(req);
	const Handle &h = *reinterpret_cast<Handle *>(fi->fh);
	if (is_mtd(ino)) {
		read_flash(req, d, h, size, off);
	} else if (ino == kChip) {
		const std::vector<uint8_t> &bytes = d.flash->bytes();
		reply_bytes(req, {reinterpret_cast<const char *>(bytes.data()), bytes.size()}, size, off);
	} else if (ino == kLog) {
		reply_bytes(req, d.log, size, off);
	} else if (ino == kFaults) {
		reply_bytes(req, d.faults.describe(), size, off);
	} else {
		fuse_reply_buf(req, nullptr, 0);  // md0 holds no data here
	}
}

void write_flash(fuse_req_t req, Devices &d, const Handle &h, const char *buf, size_t size, off_t off) {
	Operation op(d, req, file_name(h.ino), OpKind::kWrite);
	uint64_t at = static_cast<uint64_t>(off);
	int64_t result = -op.inject();
	if (result == 0)
		result = d.flash->write(mtd_index(h.ino), h.range, at, reinterpret_cast<const uint8_t *>(buf), size);
	if (result > 0 && op.flip_byte() && *op.flip_byte() < result)
		d.flash->bytes()[h.range.start + at + static_cast<uint64_t>(*op.flip_byte())] ^= 1;
	op.log(hex(at) + "+" + std::to_string(size), result);
	if (result < 0)
		fuse_reply_err(req, static_cast<int>(-result));
	else
		fuse_reply_write(req, static_cast<size_t>(result));
}

// Each line written to `faults` arms one rule; a bad rule fails the write.
void write_faults(fuse_req_t req, Devices &d, const char *buf, size_t size) {
	std::string text(buf, size);
	size_t start = 0;
	while (start < text.size()) {
		size_t end = text.find('\n', start);
		std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
		start = end == std::string::npos ? text.size() : end + 1;
		if (line.find_first_not_of(" \t") == std::string::npos)
			continue;
		if (std::string err = d.faults.add(line); !err.empty()) {
			fprintf(stderr, "kora-devices: %s\n", err.c_str());
			fuse_reply_err(req, EINVAL);
			return;
		}
	}
	fuse_reply_write(req, size);
}

void do_write(fuse_req_t req, fuse_ino_t ino, const char *buf, size_t size, off_t off,
              fuse_file_info *fi) {
	Devices &d = state(req);
	const Handle &h = *reinterpret_cast<Handle *>(fi->fh);
	if (is_mtd(ino))
		write_flash(req, d, h, buf, size, off);
	else if (ino == kFaults)
		write_faults(req, d, buf, size);
	else
		fuse_reply_err(req, EROFS);
}

void do_ioctl(fuse_req_t req, fuse_ino_t ino, unsigned int cmd, void *arg, fuse_file_info *fi,
              unsigned flags, const void *in_buf, size_t in_bufsz, size_t out_bufsz) {
	Devices &d = state(req);
	const Handle &h = *reinterpret_cast<Handle *>(fi->fh);
	ControlCall call{cmd, arg, in_buf, in_bufsz, out_bufsz, h.writable};
	if (flags & FUSE_IOCTL_COMPAT)
		fuse_reply_err(req, ENOSYS);
	else if (is_mtd(ino))
		answer_flash_control(d, req, mtd_index(ino), h.range, call);
	else if (ino == kMd)
		answer_md_control(d, req, call);
	else
		fuse_reply_err(req, ENOTTY);
}

const fuse_lowlevel_ops kOps = [] {
	fuse_lowlevel_ops ops{};
	ops.init = do_init;
	ops.lookup = do_lookup;
	ops.fsync = do_fsync;
	ops.getattr = do_getattr;
	ops.setattr = do_setattr;
	ops.readdir = do_readdir;
	ops.open = do_open;
	ops.release = do_release;
	ops.read = do_read;
	ops.write = do_write;
	ops.ioctl = do_ioctl;
	return ops;
}();

}  // namespace

int serve_devices(Devices &devices, int fuse_fd) {
	char arg0[] = "kora-devices";
	char *argv[] = {arg0, nullptr};
	fuse_args args = FUSE_ARGS_INIT(1, argv);
	fuse_session *se = fuse_session_new(&args, &kOps, sizeof(kOps), &devices);
	if (se == nullptr) {
		fprintf(stderr, "kora-devices: cannot create the FUSE session\n");
		return -1;
	}
	std::string mountpoint = "/dev/fd/" + std::to_string(fuse_fd);
	int rc = fuse_session_mount(se, mountpoint.c_str());
	if (rc == 0)
		rc = fuse_session_loop(se);
	else
		fprintf(stderr, "kora-devices: cannot use the FUSE connection %d\n", fuse_fd);
	fuse_session_destroy(se);
	return rc == 0 ? 0 : -1;
}

}  // namespace kora::devices
