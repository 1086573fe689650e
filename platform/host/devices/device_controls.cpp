// device_controls.cpp - the flash and md controls, answered from the sandbox's
// device state: the standard MTD controls, the appliance kernel's own ones (with
// the host encodings of the second type's three), and the md controls.
#include "device_controls.hpp"

#include <sys/uio.h>

#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <mtd/mtd-user.h>

#include <cerrno>
#include <cstring>

#include "../mtd_host_requests.h"
#include "operation.hpp"
#include "platform/md_control.h"
#include "platform/mtd_control.h"

namespace kora::devices {

namespace {

struct PartSize {  // the set-geometry record
	uint32_t start;
	uint32_t size;
};

// The operation kind of a flash control, or nullopt for one the driver lacks.
std::optional<OpKind> flash_kind(unsigned int request) {
	switch (request) {
	case MEMGETINFO: return OpKind::kGetInfo;
	case MEMERASE: return OpKind::kErase;
	case MEMLOCK: return OpKind::kLock;
	case MEMUNLOCK: return OpKind::kUnlock;
	case KORA_MTD_SET_GEOMETRY: return OpKind::kGeometry;
	case KORA_MTD_REWRITE_FIS: return OpKind::kFisEntry;
	case KORA_HOST_MTD_READ_TABLE: return OpKind::kReadTable;
	case KORA_HOST_MTD_FORMAT: return OpKind::kFormat;
	case KORA_HOST_MTD_PARTITION: return OpKind::kPartition;
	case MEMGETREGIONCOUNT: return OpKind::kRegionCount;
	case MEMISLOCKED: return OpKind::kIsLocked;
	default: return std::nullopt;
	}
}

// Whether a control changes the flash: the driver takes those only on a descriptor
// opened for writing (EPERM otherwise), as the MTD character device does.
bool changes_flash(OpKind kind) {
	return kind != OpKind::kGetInfo && kind != OpKind::kReadTable &&
	       kind != OpKind::kRegionCount && kind != OpKind::kIsLocked;
}

// The bytes a control needs in and out.
struct Sizes {
	size_t in;
	size_t out;
};
Sizes record_sizes(OpKind kind) {
	switch (kind) {
	case OpKind::kGetInfo: return {0, sizeof(mtd_info_user)};
	case OpKind::kErase:
	case OpKind::kLock:
	case OpKind::kUnlock: return {sizeof(erase_info_user), 0};
	case OpKind::kGeometry: return {sizeof(PartSize), 0};
	case OpKind::kFisEntry: return {sizeof(FisUpdate), 0};
	case OpKind::kReadTable: return {0, 16 * sizeof(uint32_t)};
	case OpKind::kFormat: return {sizeof(int32_t), 0};
	case OpKind::kPartition: return {8 * sizeof(int32_t), 0};
	case OpKind::kArrayInfo: return {0, sizeof(mdu_array_info_t)};
	case OpKind::kGetSize: return {0, sizeof(uint64_t)};
	case OpKind::kResync: return {0, 3 * sizeof(uint32_t)};
	case OpKind::kRegionCount: return {0, sizeof(int)};
	// Its number says "out only", so the range travels in the caller's memory
	// (read_caller_record), and nothing is copied back.
	case OpKind::kIsLocked: return {0, 0};
	default: return {0, 0};
	}
}

mtd_info_user device_info(const FlashChip &chip, const Range &range) {
	mtd_info_user info{};
	bool nor = chip.type() == FlashType::kRedBoot;
	info.type = nor ? MTD_NORFLASH : MTD_NANDFLASH;
	info.flags = nor ? MTD_CAP_NORFLASH : MTD_WRITEABLE;
	info.size = static_cast<uint32_t>(range.size);
	info.erasesize = chip.erase_size();
	info.writesize = 1;
	return info;
}

// MEMISLOCKED's {start, length}, read from the caller as the kernel would read it:
// a FUSE file's control gets in only what the request number declares as input.
int read_caller_record(pid_t caller, void *arg, erase_info_user *record) {
	if (caller <= 0)
		return -EFAULT;
	iovec local{record, sizeof(*record)};
	iovec remote{arg, sizeof(*record)};
	ssize_t n = process_vm_readv(caller, &local, 1, &remote, 1, 0);
	return n == static_cast<ssize_t>(sizeof(*record)) ? 0 : -EFAULT;
}

// Carries out one flash control; fills `out` for the ones that answer a record.
// 0 or -errno; `args` gets the log's description.
int run_flash_control(FlashChip &chip, size_t device, const Range &range, OpKind kind,
                      const ControlCall &call, pid_t caller, void *out, std::string *args) {
	bool on_mtd0 = device == 0;
	const void *in = call.in;
	switch (kind) {
	case OpKind::kRegionCount: {
		int regions = 0;  // one erase block size over the whole device
		memcpy(out, &regions, sizeof(regions));
		return 0;
	}
	case OpKind::kIsLocked: {
		erase_info_user e;
		if (int err = read_caller_record(caller, call.arg, &e); err != 0)
			return err;
		*args = hex(e.start) + "+" + hex(e.length);
		return chip.is_locked(range, e.start, e.length);
	}
	case OpKind::kGetInfo: {
		mtd_info_user info = device_info(chip, range);
		memcpy(out, &info, sizeof(info));
		*args = hex(info.size) + " " + hex(info.erasesize);
		return 0;
	}
	case OpKind::kErase:
	case OpKind::kLock:
	case OpKind::kUnlock: {
		erase_info_user e;
		memcpy(&e, in, sizeof(e));
		*args = hex(e.start) + "+" + hex(e.length);
		if (kind == OpKind::kErase)
			return chip.erase(range, e.start, e.length);
		return chip.set_locked(range, e.start, e.length, kind == OpKind::kLock);
	}
	case OpKind::kGeometry: {
		PartSize p;
		memcpy(&p, in, sizeof(p));
		*args = hex(p.start) + " " + hex(p.size);
		return chip.set_geometry(device, p.start, p.size);
	}
	case OpKind::kFisEntry: {
		FisUpdate u;
		memcpy(&u, in, sizeof(u));
		*args = "\"" + std::string(u.name, strnlen(u.name, sizeof(u.name))) + "\" " +
		        hex(u.flash_base) + " " + hex(u.size) + " " + hex(u.data_length);
		return chip.rewrite_fis_entry(device, range, u);
	}
	case OpKind::kReadTable:
		return on_mtd0 ? chip.read_table(static_cast<uint32_t *>(out)) : -ENOTTY;
	case OpKind::kFormat: {
		int32_t units;
		memcpy(&units, in, sizeof(units));
		*args = std::to_string(units);
		return on_mtd0 ? chip.format(units) : -ENOTTY;
	}
	case OpKind::kPartition: {
		int32_t units[8];
		memcpy(units, in, sizeof(units));
		for (int32_t u : units)
			*args += (args->empty() ? "" : " ") + std::to_string(u);
		return on_mtd0 ? chip.divide(units) : -ENOTTY;
	}
	default:
		return -ENOTTY;
	}
}

// Runs the fault check, the control and the log for one call; replies.
template <typename Run>
void answer(Devices &devices, fuse_req_t req, const std::string &name, OpKind kind,
            const ControlCall &call, Run run) {
	Sizes need = record_sizes(kind);
	if (call.in_size < need.in || call.out_size < need.out) {
		fuse_reply_err(req, EINVAL);
		return;
	}
	Operation op(devices, req, name, kind);
	uint8_t out[128] = {};
	std::string args;
	int result = -op.inject();
	if (result == 0)
		result = run(out, &args);
	op.log(args, result);
	if (result < 0)
		fuse_reply_err(req, -result);
	else  // the result is the control's return value (MEMISLOCKED's 0 or 1)
		fuse_reply_ioctl(req, result, need.out > 0 ? out : nullptr, need.out);
}

}  // namespace

void answer_flash_control(Devices &devices, fuse_req_t req, size_t device, const Range &range,
                          const ControlCall &call) {
	std::optional<OpKind> kind = flash_kind(call.request);
	if (!kind) {
		fuse_reply_err(req, ENOTTY);
		return;
	}
	answer(devices, req, "mtd" + std::to_string(device), *kind, call,
	       [&](void *out, std::string *args) {
		       if (changes_flash(*kind) && !call.writable)
			       return -EPERM;
		       return run_flash_control(*devices.flash, device, range, *kind, call,
		                                fuse_req_ctx(req)->pid, out, args);
	       });
}

void answer_md_control(Devices &devices, fuse_req_t req, const ControlCall &call) {
	OpKind kind;
	switch (call.request) {
	case GET_ARRAY_INFO: kind = OpKind::kArrayInfo; break;
	case BLKGETSIZE64: kind = OpKind::kGetSize; break;
	case KORA_MD_RESYNC_STATUS: kind = OpKind::kResync; break;
	default:
		fuse_reply_err(req, ENOTTY);
		return;
	}
	const MdArray &md = *devices.md;
	answer(devices, req, "md0", kind, call, [&](void *out, std::string *) {
		if (!md.running)
			return -ENODEV;
		if (kind == OpKind::kArrayInfo)
			memcpy(out, &md.info, sizeof(md.info));
		else if (kind == OpKind::kGetSize)
			memcpy(out, &md.dev_size, sizeof(md.dev_size));
		else
			memcpy(out, md.resync, sizeof(md.resync));
		return 0;
	});
}

}  // namespace kora::devices
