// allocation_faults.cpp - the counting operator new and delete behind
// FailAllocationsFrom (allocation_faults.hpp).
#include "support/allocation_faults.hpp"

#include <cstdlib>
#include <new>

namespace {

long g_left = -1;       // allocations that still succeed; -1: all of them
bool g_failed = false;  // an allocation failed since the last arming

}  // namespace

void *operator new(std::size_t size) {
	if (g_left == 0) {
		g_failed = true;
		throw std::bad_alloc();
	}
	if (g_left > 0)
		--g_left;
	if (void *p = std::malloc(size == 0 ? 1 : size))
		return p;
	throw std::bad_alloc();
}

void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace kora::test {

FailAllocationsFrom::FailAllocationsFrom(long n) {
	g_left = n;
	g_failed = false;
}

FailAllocationsFrom::~FailAllocationsFrom() { g_left = -1; }

bool FailAllocationsFrom::failed() const { return g_failed; }

}  // namespace kora::test
