// faults.hpp - faults that a test arms in the device server: which operation, on
// which device, at which call, and what happens then.
//
// A rule is one line:  KIND DEVICE CALL ACTION
//   KIND    open read write erase getinfo lock unlock geometry fisentry readtable
//           format partition arrayinfo getsize resync regioncount islocked
//   DEVICE  mtd0 ... mtd7, md0, or * for any
//   CALL    the n-th such call (counted from when the rule is armed, 1 first), or *
//           for every one
//   ACTION  errno N     the call fails with errno N and changes nothing
//           flip [BYTE] (write) the write succeeds but bit 0 of byte BYTE (default
//                       0) of what it stores is inverted
//           kill        the calling process gets SIGKILL; the call does nothing
//                       (refused, the call failing with EPERM, when the caller is
//                       not a process of the sandbox)
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kora::devices {

enum class OpKind {
	kOpen, kRead, kWrite, kErase, kGetInfo, kLock, kUnlock, kGeometry, kFisEntry,
	kReadTable, kFormat, kPartition, kArrayInfo, kGetSize, kResync, kRegionCount, kIsLocked,
};
// The rule and log word of an operation kind ("write", "geometry" ...).
const char *op_name(OpKind kind);

struct FaultAction {
	enum class Kind { kErrno, kFlip, kKill } kind = Kind::kErrno;
	int value = 0;  // the errno, or the byte whose bit is flipped
	std::string program;  // kill: the caller's ancestor killed with it ("" none)
};

class FaultTable {
 public:
	// Arms the rule of `line`; "" or what is wrong with it.
	std::string add(const std::string &line);
	// Counts this call against every rule it matches and returns the action of the
	// first rule that fires, if any.
	std::optional<FaultAction> next(OpKind kind, const std::string &device);
	// The armed rules, one a line, with the calls each has seen.
	std::string describe() const;

 private:
	struct Rule {
		std::string text;    // as armed
		OpKind kind;
		std::string device;  // "*" for any
		long call;           // 0 for every call
		FaultAction action;
		long seen = 0;
	};
	std::vector<Rule> rules_;
};

}  // namespace kora::devices
