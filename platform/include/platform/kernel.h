/*
 * kernel.h - the appliance kernel's private interfaces, behind one seam.
 *
 * The appliance build (KORA_PLATFORM=appliance) issues the real calls; the host
 * build links stand-ins that behave as the appliance kernel does and keep their
 * state in files under KORA_SIM_DIR, which tests write to stage a kernel (a call
 * that is missing or refuses). Nothing else in the system knows which is linked.
 */
#ifndef KORA_PLATFORM_KERNEL_H
#define KORA_PLATFORM_KERNEL_H

#ifdef __cplusplus
extern "C" {
#endif

/* Where the host stand-ins keep the simulated kernel's state. */
#define KORA_SIM_DIR "/sim"

/* The appliance's private system calls (generic system call entry). */
#define KORA_SYSCALL_FLASH_TYPE     401 /* which boot flash is present */
#define KORA_SYSCALL_DRIVER_BUFFER  405 /* 1: allocate, 0: free the flash driver buffer */

/*
 * Issues private system call `number` with one argument. Returns what the kernel
 * returns: 0 or a value on success, -1 with errno on failure (ENOSYS: no such call).
 */
long KORAPlatformSyscall(long number, long arg);

#ifdef __cplusplus
}
#endif
#endif /* KORA_PLATFORM_KERNEL_H */
