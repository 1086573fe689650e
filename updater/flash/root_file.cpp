// root_file.cpp - a small file of root's alone, written whole (root_file.h).
#include "flash/root_file.h"

#include <cerrno>

#include "core/atomic_file.hpp"

namespace kora::updater {

namespace {

// The text written and committed by `out`, opened already as `st` says.
int write_whole(kora::AtomicFile &out, kora::Status st, std::string_view text) {
	if (st.ok())
		st = out.write(text.data(), text.size());
	if (st.ok())
		st = out.commit();
	if (st.ok())
		return 0;
	out.abandon();  // also a temporary file a failed rename kept: the next run writes anew
	return st.sys_errno() != 0 ? st.sys_errno() : EIO;
}

}  // namespace

int write_root_file(const std::string &path, std::string_view text) {
	kora::AtomicFile out;
	return write_whole(out, out.open(path.c_str(), kora::FileAttributes::owned(0, 0, 0600)), text);
}

int write_root_file_in(int dir, const char *name, const std::string &shown, std::string_view text) {
	kora::AtomicFile out;
	return write_whole(out, out.open_in(dir, name, shown.c_str(), kora::FileAttributes::owned(0, 0, 0600)), text);
}

}  // namespace kora::updater
