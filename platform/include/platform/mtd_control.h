/*
 * mtd_control.h - the one seam through which the program issues a control on a
 * flash (MTD) device.
 *
 * The standard controls (MEMGETINFO, MEMERASE, MEMLOCK, MEMUNLOCK) and the
 * appliance kernel's own ones below are issued with KORAPlatformMtdControl. The
 * appliance build hands every request unchanged to ioctl(2). The host build does
 * the same except for the second flash type's three controls, whose numbers encode
 * 4 bytes (a 32-bit pointer or value on the appliance): it re-encodes them with the
 * size of their whole record, so that the host's device server receives it. Reads,
 * writes and md controls are plain system calls in both builds.
 */
#ifndef KORA_PLATFORM_MTD_CONTROL_H
#define KORA_PLATFORM_MTD_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The appliance kernel's own MTD controls, as its kernel numbers them. */
#define KORA_MTD_SET_GEOMETRY     0x40084D16UL /* MTDPARTSIZE in: the device's new range */
#define KORA_MTD_REWRITE_FIS      0x401C4D17UL /* FISUPDATEENTRY in: rewrite a FIS entry */
#define KORA_MTD_READ_TABLE       0x80044D1AUL /* second type: 8 {size, data length} out */
#define KORA_MTD_FORMAT           0x40044D18UL /* second type: unit count, by value */
#define KORA_MTD_PARTITION        0x40044D19UL /* second type: 8 signed unit counts in */

/* The second flash type: its fixed unit and unit count, and its partitions. */
#define KORA_MTD_UNIT_SIZE        16384
#define KORA_MTD_UNIT_COUNT       967
#define KORA_MTD_PARTITION_COUNT  8

/*
 * Issues control ulRequest on the open MTD descriptor fd. pArg is the control's
 * argument: the address of its record, or for KORA_MTD_FORMAT the unit count
 * itself, carried in the pointer (as the appliance's ioctl takes it).
 * Returns what ioctl returns: 0 (or a value) on success, -1 with errno on failure.
 */
int KORAPlatformMtdControl(int fd, unsigned long ulRequest, void *pArg);

/* The unit count of KORA_MTD_FORMAT as the pointer-sized argument. */
#define KORA_MTD_FORMAT_ARG(count) ((void *)(uintptr_t)(count))

#ifdef __cplusplus
}
#endif
#endif /* KORA_PLATFORM_MTD_CONTROL_H */
