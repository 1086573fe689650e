// rounds.hpp - what the tool-comparison benchmarks share: a figure made of several
// timed rounds (the best and the median), and the check that ends a run whose
// library call failed, with the library's code.
#pragma once

#include <algorithm>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "kora/error.h"

namespace kora::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) {
	return std::chrono::duration<double>(Clock::now() - since).count();
}

// The processor time this thread has used, in seconds (system calls included): on a
// shared, loaded machine the wall time also counts the waits for a processor, which
// the two sides of a comparison do not meet alike.
inline double CpuNow() {
	struct timespec now {};
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One timed stretch, in wall and processor time.
struct Span {
	Clock::time_point wall = Clock::now();
	double cpu = CpuNow();
	double WallSeconds() const { return Seconds(wall); }
	double CpuSeconds() const { return CpuNow() - cpu; }
};

struct Figure {
	double best;
	double median;
};

// Runs `round` (which returns its own time in seconds) `rounds` times.
inline Figure Measure(int rounds, const std::function<double()> &round) {
	std::vector<double> times;
	for (int i = 0; i < rounds; ++i)
		times.push_back(round());
	std::sort(times.begin(), times.end());
	return {times.front(), times[times.size() / 2]};
}

// Ends the run when a step failed, naming it and the library's code.
inline void Check(bool ok, const char *what) {
	if (!ok) {
		std::fprintf(stderr, "%s failed (0x%04X)\n", what, static_cast<unsigned>(KLIBErrorGet()));
		std::exit(1);
	}
}

}  // namespace kora::bench
