// allocation_faults.hpp - out of memory on demand: while a FailAllocationsFrom lives,
// the program's C++ allocations (operator new, so std::string, std::vector ...)
// succeed `n` more times and then throw std::bad_alloc, every one after too, as
// when memory has run out. The library's areas are linked into the test program, so
// their allocations are the program's.
//
// Linking this (using FailAllocationsFrom) replaces the program's operator new and
// delete with a counting pair over malloc and free; without a FailAllocationsFrom
// alive they behave as the standard ones.
#pragma once

namespace kora::test {

class FailAllocationsFrom {
 public:
	explicit FailAllocationsFrom(long n);
	~FailAllocationsFrom();
	FailAllocationsFrom(const FailAllocationsFrom &) = delete;
	FailAllocationsFrom &operator=(const FailAllocationsFrom &) = delete;
	// Whether an allocation failed while this lived.
	bool failed() const;
};

}  // namespace kora::test
