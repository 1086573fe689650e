// atomic_file.cpp - the temporary file, its commit and its cleanup (see
// atomic_file.hpp for the rules).
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "core/free_name.hpp"
#include "core/random_bytes.hpp"

namespace kora {

// ---- FileAttributes ------------------------------------------------------------

FileAttributes FileAttributes::like(const struct stat &st) noexcept {
	return {st.st_uid, st.st_gid, true, static_cast<mode_t>(st.st_mode & 07777)};
}

FileAttributes FileAttributes::process_owned(mode_t mode) noexcept {
	FileAttributes attrs;
	attrs.mode = mode & 07777;
	return attrs;
}

FileAttributes FileAttributes::owned(uid_t uid, gid_t gid, mode_t mode) noexcept {
	return {uid, gid, true, static_cast<mode_t>(mode & 07777)};
}

// ---- AtomicFile ----------------------------------------------------------------

std::string directory_of(const std::string &path) {
	size_t slash = path.rfind('/');
	if (slash == std::string::npos)
		return ".";
	return slash == 0 ? std::string("/") : path.substr(0, slash);
}

Status sync_directory(const std::string &dir) noexcept {
	UniqueFd fd(robust_open(dir.c_str(), O_RDONLY | O_DIRECTORY));
	if (!fd || ::fsync(fd.get()) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "fsync the directory", dir.c_str());
		return st;
	}
	return Status::Ok();
}

AtomicFile::~AtomicFile() {
	if (state_ == State::kOpen || state_ == State::kFinished)
		abandon();
}

int AtomicFile::fd() const noexcept { return stream_ ? fileno(stream_.get()) : -1; }

Status AtomicFile::open(const char *target, const FileAttributes &attrs,
                        size_t stream_buffer) noexcept {
	abandon();
	(void)dir_.close();
	shown_.clear();
	try {
		target_ = target;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	attrs_ = attrs;
	if (Status st = make_temp(); !st.ok())
		return st;
	if (stream_buffer > 0) {
		buffer_.reset(new (std::nothrow) char[stream_buffer]);
		// Without the buffer (or when stdio refuses it) its own buffer serves.
		if (buffer_ && std::setvbuf(stream_.get(), buffer_.get(), _IOFBF, stream_buffer) != 0)
			buffer_.reset();
	}
	return Status::Ok();
}

Status AtomicFile::open_in(int dir, const char *name, const char *shown, const FileAttributes &attrs) noexcept {
	abandon();
	(void)dir_.close();
	try {
		target_ = name;
		shown_ = shown != nullptr ? shown : name;
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	attrs_ = attrs;
	if (target_.empty() || target_.find('/') != std::string::npos) {
		Status st = Status::Fail(KLIB_ERR_OPEN, EINVAL);
		KORA_LOG_FAILURE(st, "create a temporary file for", shown);
		return st;
	}
	dir_ = UniqueFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
	if (!dir_) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "hold the folder of", shown);
		return st;
	}
	return make_temp_in();
}

// "<name>.kora-tmp.XXXXXX" created in dir_ without following a link, a new name
// tried while one is taken.
Status AtomicFile::make_temp_in() noexcept {
	constexpr int kTries = 100;
	UniqueFd fd;
	std::string name;
	for (int i = 0; i < kTries && !fd; ++i) {
		char letters[kTemporaryLetters + 1];
		if (Status st = random_letters(letters, kTemporaryLetters); !st.ok())
			return st;
		try {
			name = target_ + kTemporaryMarker + letters;
		} catch (const std::bad_alloc &) {
			return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
		}
		fd = UniqueFd(::openat(dir_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
		if (!fd && errno != EEXIST)
			break;
	}
	if (!fd) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "create a temporary file for", shown_.c_str());
		return st;
	}
	temp_ = std::move(name);
	state_ = State::kOpen;
	return adopt_temp(std::move(fd));
}

Status AtomicFile::make_temp() noexcept {
	// In a 4096-byte buffer: a longer path names no temporary file.
	char name[4096];
	if (!format_temporary_pattern(target_.c_str(), name, sizeof name)) {
		Status st = Status::Fail(KLIB_ERR_OPEN, ENAMETOOLONG);
		KORA_LOG_FAILURE(st, "create a temporary file for", target_.c_str());
		return st;
	}
	UniqueFd fd(::mkostemp(name, O_CLOEXEC));
	if (!fd) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "mkstemp", name);
		return st;
	}
	try {
		temp_ = name;
	} catch (const std::bad_alloc &) {
		::unlink(name);
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	state_ = State::kOpen;
	return adopt_temp(std::move(fd));
}

// The temporary file just made (temp_, state kOpen): held and given its stream.
Status AtomicFile::adopt_temp(UniqueFd fd) noexcept {
	const char *name = temp_.c_str();
	// The hold: a descriptor of its own, so that it outlives the stream's close until
	// the file is moved in or removed. A new file nobody else can hold yet.
	hold_ = UniqueFd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
	if (!hold_ || ::flock(hold_.get(), LOCK_EX | LOCK_NB) != 0) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "hold", name);
		(void)fd.close();
		abandon();
		return st;
	}
	stream_ = UniqueFile(::fdopen(fd.get(), "w"));
	if (!stream_) {
		Status st = Status::FromErrno(KLIB_ERR_OPEN);
		KORA_LOG_FAILURE(st, "fdopen", name);
		abandon();  // closes the descriptor (still owned by fd) and removes the file
		return st;
	}
	fd.release();
	return Status::Ok();
}

Status AtomicFile::write(const void *data, size_t size) noexcept {
	if (state_ != State::kOpen)
		return Status::Fail(KLIB_ERR_WRITE, EBADF);
	errno = 0;
	if (size > 0 && std::fwrite(data, 1, size, stream_.get()) != size)
		return Status::Fail(KLIB_ERR_WRITE, errno != 0 ? errno : EIO);
	return Status::Ok();
}

Status AtomicFile::write_parts(const struct iovec *parts, int count) noexcept {
	if (state_ != State::kOpen)
		return Status::Fail(KLIB_ERR_WRITE, EBADF);
	errno = 0;
	if (std::fflush(stream_.get()) != 0)
		return Status::Fail(KLIB_ERR_WRITE, errno != 0 ? errno : EIO);
	const int fd = fileno(stream_.get());
	constexpr int kBatch = 64;  // parts handed to one writev
	int next = 0;                // the first part not written whole
	size_t done = 0;             // bytes of it already written
	while (next < count) {
		struct iovec batch[kBatch];
		int used = 0;
		for (int i = next; i < count && used < kBatch; ++i, ++used)
			batch[used] = parts[i];
		batch[0].iov_base = static_cast<char *>(batch[0].iov_base) + done;
		batch[0].iov_len -= done;
		const ssize_t written = ::writev(fd, batch, used);
		if (written < 0 && errno == EINTR)
			continue;
		if (written < 0)
			return Status::FromErrno(KLIB_ERR_WRITE);
		if (written == 0 && batch[0].iov_len > 0)
			return Status::Fail(KLIB_ERR_WRITE, ENOSPC);
		// Moves past what was written, and past empty parts.
		size_t left = static_cast<size_t>(written) + done;
		done = 0;
		while (next < count && left >= parts[next].iov_len) {
			left -= parts[next].iov_len;
			++next;
		}
		done = left;
	}
	return Status::Ok();
}

Status AtomicFile::commit(Placement placement) noexcept {
	UniqueFd hold;  // let go of once the file is in
	return commit_held(placement, &hold);
}

Status AtomicFile::commit_held(Placement placement, UniqueFd *hold) noexcept {
	*hold = UniqueFd();
	if (state_ == State::kOpen)
		if (Status st = finish(); !st.ok())
			return st;
	if (state_ != State::kFinished)
		return Status::Fail(KLIB_ERR_WRITE, EBADF);
	if (Status st = place(placement); !st.ok())
		return st;
	state_ = State::kDone;
	*hold = std::move(hold_);
	return sync_directory();
}

Status AtomicFile::finish() noexcept {
	if (state_ != State::kOpen)
		return Status::Fail(KLIB_ERR_WRITE, EBADF);
	if (Status st = finish_temp(); !st.ok()) {
		abandon();
		return st;
	}
	state_ = State::kFinished;
	return Status::Ok();
}

AtomicFile::Finished AtomicFile::hand_over() noexcept {
	Finished finished;
	if (state_ != State::kFinished || dir_)
		return finished;
	finished.temp = std::move(temp_);
	finished.target = std::move(target_);
	finished.hold = std::move(hold_);
	state_ = State::kEmpty;
	return finished;
}

// Flush, owner, mode, fsync and close of the temporary file, each checked. The
// owner and mode come before the fsync, so that they reach the disk with the
// contents: after a power loss the new name never holds the file with the
// temporary file's owner and 0600.
Status AtomicFile::finish_temp() noexcept {
	FILE *out = stream_.get();
	int fd = fileno(out);
	const char *failed = nullptr;
	if (std::fflush(out) != 0)
		failed = "write";
	else if (attrs_.set_owner && ::fchown(fd, attrs_.uid, attrs_.gid) != 0)
		failed = "fchown";
	else if (::fchmod(fd, attrs_.mode) != 0)
		failed = "fchmod";
	else if (::fsync(fd) != 0)
		failed = "fsync";
	if (failed == nullptr && stream_.close() != 0)
		failed = "close";
	if (failed == nullptr)
		return Status::Ok();
	Status st = Status::FromErrno(KLIB_ERR_WRITE);
	KORA_LOG_FAILURE(st, failed, temp_.c_str());
	return st;
}

// Puts the closed temporary file under the target's name.
Status AtomicFile::place(Placement placement) noexcept {
	before_replace(dir_ ? shown_.c_str() : target_.c_str());
	int rc = 0;
	if (dir_)
		rc = placement == Placement::kCreateOnly
		         ? rename_file_while_free_at(dir_.get(), temp_.c_str(), dir_.get(), target_.c_str())
		         : ::renameat(dir_.get(), temp_.c_str(), dir_.get(), target_.c_str());
	else
		rc = placement == Placement::kCreateOnly ? rename_while_free(temp_.c_str(), target_.c_str())
		                                         : ::rename(temp_.c_str(), target_.c_str());
	if (rc == 0)
		return Status::Ok();
	Status st = Status::FromErrno(KLIB_ERR_RENAME);
	if (placement == Placement::kCreateOnly && st.sys_errno() == EEXIST) {
		abandon();  // another process made the file first: it stays as it is
		return st;
	}
	KORA_LOG_FAILURE(st, "rename", dir_ ? shown_.c_str() : temp_.c_str());
	state_ = State::kKept;  // the finished copy stays beside the untouched target
	return st;
}

Status AtomicFile::sync_directory() noexcept {
	if (dir_) {
		if (::fsync(dir_.get()) == 0)
			return Status::Ok();
		Status st = Status::FromErrno(KLIB_ERR_WRITE);
		KORA_LOG_FAILURE(st, "fsync the directory of", shown_.c_str());
		return st;
	}
	std::string dir;
	try {
		dir = directory_of(target_);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	return kora::sync_directory(dir);
}

void AtomicFile::abandon() noexcept {
	int saved = errno;
	if (stream_)
		__fpurge(stream_.get());  // what is still buffered goes nowhere: no needless write
	stream_.close();
	if (state_ == State::kOpen || state_ == State::kFinished || state_ == State::kKept)
		(void)remove_temp();
	(void)hold_.close();
	state_ = State::kEmpty;
	errno = saved;
}

int AtomicFile::remove_temp() noexcept {
	return dir_ ? ::unlinkat(dir_.get(), temp_.c_str(), 0) : ::unlink(temp_.c_str());
}

// ---- Temporary files left behind ---------------------------------------------------

namespace {


// Removes one temporary file nobody holds: a regular file of this user's.
void remove_when_unheld(int dir, const char *name) noexcept {
	UniqueFd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	struct stat held, named;
	if (!fd || ::fstat(fd.get(), &held) != 0 || !S_ISREG(held.st_mode) || held.st_uid != ::geteuid())
		return;
	if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
		return;  // its writer lives
	if (::fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
	    named.st_ino == held.st_ino)
		(void)::unlinkat(dir, name, 0);  // best effort: the next caller tries again
}

}  // namespace

namespace {

// The folder part of a path (with its slash), "." for a bare name; and its name.
std::string_view folder_part(std::string_view path) noexcept {
	size_t slash = path.rfind('/');
	return slash != std::string_view::npos ? path.substr(0, slash + 1) : std::string_view(".");
}
std::string_view name_part(std::string_view path) noexcept {
	size_t slash = path.rfind('/');
	return slash != std::string_view::npos ? path.substr(slash + 1) : path;
}

// A temporary file of a temporary file of `base`: the rewrite of a copy staged under
// its temporary name (the rsync daemon's files in a change of several files).
bool is_temporary_of_temporary(std::string_view name, std::string_view base) noexcept {
	const size_t first = base.size() + std::strlen(kTemporaryMarker) + kTemporaryLetters;
	return name.size() > first && is_temporary_name(name.substr(0, first), base) &&
	       is_temporary_name(name, name.substr(0, first));
}

// One listing of `folder`: the temporary files of any of `bases` nobody holds removed.
// Best effort: a folder that cannot be listed whole is tried again by the next caller.
void remove_stale_in(const std::string &folder, const std::vector<std::string_view> &bases) {
	UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	std::vector<std::string> names;
	if (!dir || !list_names(dir.get(), &names))
		return;
	for (const std::string &name : names)
		for (std::string_view base : bases)
			if (is_temporary_name(name, base) || is_temporary_of_temporary(name, base)) {
				remove_when_unheld(dir.get(), name.c_str());
				break;
			}
}

}  // namespace

void remove_stale_temporaries(const char *path) noexcept {
	const char *const one[] = {path};
	remove_stale_temporaries(std::span<const char *const>(one));
}

void remove_stale_temporaries(std::span<const char *const> paths) noexcept {
	try {
		std::vector<bool> listed(paths.size(), false);
		for (size_t i = 0; i < paths.size(); ++i) {
			if (listed[i])
				continue;
			const std::string_view folder = folder_part(paths[i]);
			std::vector<std::string_view> bases;
			for (size_t j = i; j < paths.size(); ++j)
				if (!listed[j] && folder_part(paths[j]) == folder) {
					bases.push_back(name_part(paths[j]));
					listed[j] = true;
				}
			remove_stale_in(std::string(folder), bases);
		}
	} catch (const std::bad_alloc &) {
		// nothing removed now: the next caller tries again
	}
}

bool format_temporary_pattern(const char *target, char *out, size_t size) noexcept {
	static_assert(kTemporaryLetters == 6, "mkostemp fills six letters");
	const int n = std::snprintf(out, size, "%s%sXXXXXX", target, kTemporaryMarker);
	return n >= 0 && static_cast<size_t>(n) < size;
}

namespace {

bool letters_and_digits(std::string_view text) noexcept {
	for (char c : text)
		if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
			return false;
	return true;
}

}  // namespace

bool is_temporary_name(std::string_view name, std::string_view base) noexcept {
	const std::string_view marker(kTemporaryMarker);
	return name.size() == base.size() + marker.size() + kTemporaryLetters && name.starts_with(base) &&
	       name.compare(base.size(), marker.size(), marker) == 0 &&
	       letters_and_digits(name.substr(base.size() + marker.size()));
}

bool names_temporary_file(std::string_view path) noexcept {
	const size_t added = std::strlen(kTemporaryMarker) + kTemporaryLetters;
	return path.size() > added && is_temporary_name(path, path.substr(0, path.size() - added));
}

bool is_former_temporary_name(std::string_view name, std::string_view base) noexcept {
	return name.size() == base.size() + 1 + kTemporaryLetters && name.starts_with(base) && name[base.size()] == '.' &&
	       letters_and_digits(name.substr(base.size() + 1));
}

// ---- The fault point -----------------------------------------------------------------

namespace {

ReplaceHook g_replace_hook = nullptr;

}  // namespace

void set_replace_hook(ReplaceHook hook) noexcept { g_replace_hook = hook; }

void before_replace(const char *target) noexcept {
	if (g_replace_hook != nullptr)
		g_replace_hook(target);
}

}  // namespace kora
