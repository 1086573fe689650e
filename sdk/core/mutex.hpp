// mutex.hpp - a mutex between the threads of a process that never throws: the
// library's process-wide tables (the settings locks held, the auto-block lists
// open) are reached from any thread of a C caller, and no exception may leave the
// library. Used with std::lock_guard.
#pragma once

#include <pthread.h>

namespace kora {

class NoThrowMutex {
 public:
	constexpr NoThrowMutex() noexcept = default;
	NoThrowMutex(const NoThrowMutex &) = delete;
	NoThrowMutex &operator=(const NoThrowMutex &) = delete;
	// A default mutex fails only when misused (a lock it already holds), which
	// these tables never do.
	void lock() noexcept { (void)pthread_mutex_lock(&mutex_); }
	void unlock() noexcept { (void)pthread_mutex_unlock(&mutex_); }

 private:
	pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace kora
