// saved_copy.cpp - the files of the saved copy and the dd commands that write and
// read them.
#include "flash/saved_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/atomic_file.hpp"
#include "context/fis_directory.h"
#include "core/fd.hpp"
#include "report/log.h"
#include "shell/execute.h"
#include "context/update_state.h"

namespace kora::updater {

std::string saved_copy_path(const FISDIRENTRY &entry) {
	return std::string(gszUpdateDir) + "/" + kSavedCopyDir + "/mtd_" + entry_name(entry);
}

namespace {

constexpr const char *kMarkName = "in-use";

// "<package directory>/b@ckup/in-use" (no "mtd_" name: never a partition's file).
std::string mark_path() {
	return std::string(gszUpdateDir) + "/" + kSavedCopyDir + "/" + kMarkName;
}

std::string mark_text(const FISDIRENTRY *entries, int count) {
	std::string text;
	for (int i = 0; i < count; ++i) {
		char line[96];
		snprintf(line, sizeof(line), "0x%08X 0x%08X 0x%08X %s\n", entries[i].flash_base, entries[i].size,
		         entries[i].data_length, entry_name(entries[i]).c_str());
		text += line;
	}
	return text;
}

// One line of the mark back into an entry; false when it is not one.
bool parse_mark_line(const std::string &line, FISDIRENTRY *entry) {
	unsigned base = 0, size = 0, length = 0;
	int name_at = 0;
	if (sscanf(line.c_str(), "0x%8X 0x%8X 0x%8X %n", &base, &size, &length, &name_at) != 3 || name_at == 0)
		return false;
	std::string name = line.substr(static_cast<size_t>(name_at));
	if (name.empty() || name.size() >= sizeof(entry->name))
		return false;
	*entry = FISDIRENTRY{};
	memcpy(entry->name, name.data(), name.size());
	entry->flash_base = base;
	entry->size = size;
	entry->data_length = length;
	return true;
}

bool parse_mark(const std::string &text, std::vector<FISDIRENTRY> *old) {
	old->clear();
	size_t at = 0;
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		if (end == std::string::npos)
			return false;  // cut short
		FISDIRENTRY entry;
		if (!parse_mark_line(text.substr(at, end - at), &entry))
			return false;
		old->push_back(entry);
		at = end + 1;
	}
	return !old->empty();
}

bool sync_saved_copy_dir() {
	std::string dir = std::string(gszUpdateDir) + "/" + kSavedCopyDir;
	kora::UniqueFd fd(kora::robust_open(dir.c_str(), O_RDONLY | O_DIRECTORY));
	return fd && fsync(fd.get()) == 0;
}

}  // namespace

bool mark_saved_copy_in_use(const FISDIRENTRY *entries, int count) {
	std::string path = mark_path(), text = mark_text(entries, count);
	kora::AtomicFile mark;
	kora::Status st = mark.open(path.c_str(), kora::FileAttributes::process_owned(0600));
	if (st.ok())
		st = mark.write(text.data(), text.size());
	if (st.ok())
		st = mark.commit();
	if (!st.ok())
		UPDT_LOG_TEXT("fail to mark the saved copy [%s] as in use, errno = %d", path.c_str(), st.sys_errno());
	return st.ok();
}

SavedCopyMark read_saved_copy_mark(std::vector<FISDIRENTRY> *old) {
	std::string path = mark_path();
	kora::UniqueFd fd(kora::robust_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	if (!fd && (errno == ENOENT || errno == ENOTDIR))
		return SavedCopyMark::kAbsent;
	std::string text;
	char buffer[4096];
	ssize_t n = 0;
	while (fd && (n = kora::read_full(fd.get(), buffer, sizeof(buffer))) > 0 && text.size() < 65536)
		text.append(buffer, static_cast<size_t>(n));
	if (!fd || n < 0 || !parse_mark(text, old)) {
		UPDT_LOG_TEXT("the saved copy is marked in use but its mark [%s] cannot be read, errno = %d",
		       path.c_str(), errno);
		return SavedCopyMark::kUnreadable;
	}
	return SavedCopyMark::kInUse;
}

bool saved_copy_in_use() {
	struct stat st;
	return !(lstat(mark_path().c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR));
}

bool clear_saved_copy_mark() {
	std::string path = mark_path();
	if (unlink(path.c_str()) != 0 && (errno == ENOENT || errno == ENOTDIR))
		return true;  // never set (a group update, a run that saved nothing)
	if (saved_copy_in_use() || !sync_saved_copy_dir()) {
		UPDT_LOG_TEXT("fail to clear the mark [%s] of the saved copy, errno = %d", path.c_str(), errno);
		return false;
	}
	return true;
}

bool run_dd(CommandCaller caller, const std::string &from, const std::string &to, int block) {
	char szCmd[256];
	if (!format_command(szCmd, sizeof(szCmd), "/bin/dd if=%s of=%s bs=%d", quoted_path(from).c_str(),
	                    quoted_path(to).c_str(), block)
	         .ok())
		return false;
	UPDT_LOG_TEXT("%s(%d): command=[%s]", caller.function, caller.line, szCmd);
	return UPDTExecute(szCmd) == 0;
}

}  // namespace kora::updater
