// lock_probe.cpp - the lock tests' foreign holder and probes.
#include "lock/lock_probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <new>
#include <stdexcept>

#include "lock/lock_table.hpp"

namespace kora::test {

// Opens its own file description, so flock locks this process holds through other descriptors
// still conflict with the probe; it throws when the path cannot be opened.
LockState ProbeLock(const std::string &path) {
	int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		throw std::runtime_error("cannot open " + path);
	LockState state = LockState::kExclusive;
	// Exclusive is tried first because it succeeds only when nobody holds the file; if it fails
	// but shared succeeds, the holders are shared; if both fail, someone holds it exclusive.
	if (flock(fd, LOCK_EX | LOCK_NB) == 0)
		state = LockState::kFree;
	else if (flock(fd, LOCK_SH | LOCK_NB) == 0)
		state = LockState::kShared;
	close(fd);  // drops the probe's own lock
	return state;
}

Loopers::Loopers(int n, void (*body)(), useconds_t stagger_us) {
	int started[2];
	if (pipe2(started, O_CLOEXEC) != 0)
		throw std::runtime_error("pipe");
	// Flushed before forking so that output still buffered in stdio is not written again by each
	// child.
	fflush(nullptr);
	for (int i = 0; i < n; ++i) {
		const pid_t child = fork();
		if (child == 0) {
			usleep(static_cast<useconds_t>(i) * stagger_us);
			body();
			(void)!write(started[1], "s", 1);
			for (;;)
				body();
		}
		pids_.push_back(child);
	}
	char byte;
	for (int i = 0; i < n; ++i)
		if (read(started[0], &byte, 1) != 1)
			throw std::runtime_error("a looper did not start");
	close(started[0]);
	close(started[1]);
}

Loopers::~Loopers() {
	for (pid_t pid : pids_) {
		// Killed, then reaped, so no child is left behind once the object is gone.
		kill(pid, SIGKILL);
		(void)waitpid(pid, nullptr, 0);
	}
}

Meeting::Meeting() {
	// Shared anonymous memory, so children forked after construction update the same counter.
	void *shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	if (shared == MAP_FAILED)
		throw std::runtime_error("mmap");
	arrived_ = new (shared) std::atomic<int>(0);
}

Meeting::~Meeting() { munmap(arrived_, sizeof *arrived_); }

bool Meeting::ArriveAndWait(int all) {
	arrived_->fetch_add(1);
	// Polls every millisecond for up to 5 s; the counter is never reset, so each Meeting serves a
	// single gathering.
	for (const double end = Now() + 5; arrived_->load() < all;) {
		if (Now() > end)
			return false;
		usleep(1000);
	}
	return true;
}

ForeignLock::ForeignLock(const std::string &path, int op) {
	int ready[2], release[2];
	if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0)
		throw std::runtime_error("pipe");
	fflush(nullptr);
	pid_ = fork();
	if (pid_ == 0) {
		close(ready[0]);
		close(release[1]);
		int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
		char ok = (fd >= 0 && flock(fd, op) == 0) ? 'y' : 'n';
		if (write(ready[1], &ok, 1) != 1)
			_exit(2);
		char byte;
		// Blocks until the parent closes the write end; the lock ends with the process at `_exit`.
		while (read(release[0], &byte, 1) < 0 && errno == EINTR) {
		}
		_exit(0);
	}
	close(ready[1]);
	close(release[0]);
	release_fd_ = release[1];
	char ok = 'n';
	ssize_t n = read(ready[0], &ok, 1);
	close(ready[0]);
	// The child reports 'n' when it could not open or lock the file.
	if (n != 1 || ok != 'y')
		throw std::runtime_error("foreign holder could not lock " + path);
}

void ForeignLock::Release() {
	// A negative pid makes a second call, such as the one from the destructor, do nothing.
	if (pid_ < 0)
		return;
	close(release_fd_);  // end of file tells the holder to exit
	int status;
	while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
	}
	pid_ = -1;
}

ForeignLock::~ForeignLock() { Release(); }

double Now() {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

LockEntryView Entry(unsigned mask) {
	// The table ends at the entry whose mask is 0.
	for (KLIBLOCKENTRY *e = kora::lock_table(); e->uMask != 0; ++e) {
		if (e->uMask == mask)
			return {e->pStream != nullptr, e->cHold, e->iOp};
	}
	throw std::runtime_error("no such lock");
}

bool TableEmpty() {
	for (KLIBLOCKENTRY *e = kora::lock_table(); e->uMask != 0; ++e) {
		if (e->pStream != nullptr || e->cHold != 0)
			return false;
	}
	return true;
}

}  // namespace kora::test
