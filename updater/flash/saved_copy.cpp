// saved_copy.cpp - the names of the saved copy's files, its mark's text, and setting
// and clearing the mark (see saved_copy.h). Using a marked copy: saved_copy_use.cpp.
#include "flash/saved_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "context/fis_directory.h"
#include "context/update_state.h"
#include "core/atomic_file.hpp"
#include "flash/unfinished_run.h"
#include "report/log.h"

namespace kora::updater {

namespace {

constexpr const char *kMarkHeader = "saved-copy-mark 2";

std::string mark_path(const std::string &folder) {
	return saved_copy_dir(folder) + "/" + kSavedCopyMark;
}

std::string mark_line(const SavedPartition &part) {
	char numbers[96];
	snprintf(numbers, sizeof(numbers), "0x%08X 0x%08X 0x%08X %" PRIu64 " ", part.entry.flash_base,
	         part.entry.size, part.entry.data_length, part.bytes);
	return numbers + digest_hex(part.whole) + " " + digest_hex(part.data) + " " + entry_name(part.entry) + "\n";
}

// One line of the mark back into a part; false when it is not one.
bool parse_mark_line(const std::string &line, SavedPartition *part) {
	unsigned base = 0, size = 0, length = 0;
	uint64_t bytes = 0;
	char whole[65] = "", data[65] = "";
	int name_at = 0;
	if (sscanf(line.c_str(), "0x%8X 0x%8X 0x%8X %" SCNu64 " %64[0-9a-f] %64[0-9a-f] %n", &base, &size,
	           &length, &bytes, whole, data, &name_at) != 6 ||
	    name_at == 0)
		return false;
	*part = SavedPartition{};
	std::string name = line.substr(static_cast<size_t>(name_at));
	if (name.empty() || name.size() >= sizeof(part->entry.name) || !parse_digest_hex(whole, &part->whole) ||
	    !parse_digest_hex(data, &part->data))
		return false;
	memcpy(part->entry.name, name.data(), name.size());
	part->entry.flash_base = base;
	part->entry.size = size;
	part->entry.data_length = length;
	part->bytes = bytes;
	return length <= size && bytes == size;  // a copy holds its whole partition
}

// The digest-less lines an earlier updater wrote: "0x.. 0x.. 0x.. name".
bool is_old_mark(const std::string &text) {
	unsigned base = 0, size = 0, length = 0;
	int name_at = 0;
	return sscanf(text.c_str(), "0x%8X 0x%8X 0x%8X %n", &base, &size, &length, &name_at) == 3 && name_at > 0;
}

// The mark as `dir` holds it equals `text`: the atomic writer put it where the
// backup's own descriptor sees it.
bool mark_reads_back(int dir, const std::string &text) {
	kora::UniqueFd fd(openat(dir, kSavedCopyMark, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	std::string held(text.size() + 1, '\0');
	return fd && kora::read_full(fd.get(), held.data(), held.size()) == static_cast<ssize_t>(text.size()) &&
	       held.compare(0, text.size(), text) == 0;
}

bool write_mark(int dir, const std::string &path, const std::string &text) {
	kora::AtomicFile mark;
	kora::Status st = mark.open(path.c_str(), kora::FileAttributes::owned(0, 0, 0600));
	if (st.ok())
		st = mark.write(text.data(), text.size());
	if (st.ok())
		st = mark.commit();
	if (!st.ok()) {
		KORA_LOG_TEXT(LOG_ERR, "fail to mark the saved copy [%s] as in use, errno = %d",
		              path.c_str(), st.sys_errno());
		return false;
	}
	if (!mark_reads_back(dir, text)) {
		KORA_LOG_TEXT(LOG_ERR, "the mark [%s] of the saved copy does not read back as written",
		              path.c_str());
		return false;
	}
	return true;
}

bool sync_dir(const std::string &path) {
	kora::UniqueFd fd(kora::robust_open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
	return fd && fsync(fd.get()) == 0;
}

}  // namespace

std::string saved_copy_dir(const std::string &folder) { return folder + "/" + kSavedCopyDir; }

std::string saved_copy_name(const FISDIRENTRY &entry) {
	std::string name = entry_name(entry);
	if (name.empty() || name.find('/') != std::string::npos)
		return "";
	return "mtd_" + name;
}

std::string saved_copy_path(const std::string &folder, const FISDIRENTRY &entry) {
	return saved_copy_dir(folder) + "/mtd_" + entry_name(entry);
}

std::string saved_copy_path(const FISDIRENTRY &entry) { return saved_copy_path(gszUpdateDir, entry); }

std::string mark_text(const std::vector<SavedPartition> &parts) {
	std::string text = std::string(kMarkHeader) + "\n";
	for (const SavedPartition &part : parts)
		text += mark_line(part);
	return text;
}

bool parse_mark(const std::string &text, std::vector<SavedPartition> *parts, bool *old_form) {
	parts->clear();
	*old_form = false;
	std::string header = std::string(kMarkHeader) + "\n";
	if (text.compare(0, header.size(), header) != 0) {
		*old_form = is_old_mark(text);
		return false;
	}
	size_t at = header.size();
	while (at < text.size()) {
		size_t end = text.find('\n', at);
		if (end == std::string::npos)
			return false;  // cut short
		SavedPartition part;
		if (!parse_mark_line(text.substr(at, end - at), &part))
			return false;
		parts->push_back(part);
		at = end + 1;
	}
	return !parts->empty();
}

bool mark_saved_copy_in_use(int dir, const std::vector<SavedPartition> &parts) {
	std::string folder = gszUpdateDir;
	// The record first: a mark never lies where no run started anywhere would look.
	if (!record_unfinished_run(folder))
		return false;
	if (write_mark(dir, mark_path(folder), mark_text(parts)))
		return true;
	(void)unlinkat(dir, kSavedCopyMark, 0);
	(void)forget_unfinished_run(folder);
	return false;
}

bool saved_copy_in_use(const std::string &folder) {
	struct stat st;
	return !(lstat(mark_path(folder).c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR));
}

bool saved_copy_in_use() { return saved_copy_in_use(gszUpdateDir); }

bool clear_saved_copy_mark(const std::string &folder) {
	std::string path = mark_path(folder);
	if (unlink(path.c_str()) == 0) {
		if (!sync_dir(saved_copy_dir(folder))) {
			KORA_LOG_TEXT(LOG_ERR, "fail to clear the mark [%s] of the saved copy, errno = %d",
			              path.c_str(), errno);
			return false;
		}
	} else if (errno != ENOENT && errno != ENOTDIR) {
		KORA_LOG_TEXT(LOG_ERR, "fail to clear the mark [%s] of the saved copy, errno = %d",
		              path.c_str(), errno);
		return false;
	}
	// The mark goes before its record: a record whose b@ckup is there without a mark
	// belongs to a run that ended. While the record stays, b@ckup must stay too.
	return forget_unfinished_run(folder);
}

bool clear_saved_copy_mark() { return clear_saved_copy_mark(gszUpdateDir); }

}  // namespace kora::updater
