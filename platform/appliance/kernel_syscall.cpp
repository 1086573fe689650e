// kernel_syscall.cpp - the appliance build: private system calls go to the kernel.
#include <unistd.h>

#include "platform/kernel.h"

extern "C" long KORAPlatformSyscall(long number, long arg) { return syscall(number, arg); }
