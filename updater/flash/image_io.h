/*
 * image_io.h - an image file copied onto a flash device and compared with what
 * the device then holds, streamed block by block (memory does not grow with the
 * image), each block counted in the run's progress.
 */
#ifndef KORA_UPDATER_FLASH_IMAGE_IO_H
#define KORA_UPDATER_FLASH_IMAGE_IO_H

#include <stdint.h>

/*
 * Copies pszFile onto pszDevice from its start, cbBlock bytes at a time (each
 * write exactly the bytes read), adding each block to ullProgressDone and
 * reporting the progress. 0 when the whole image was written and it held exactly
 * ullSize bytes; -1 (logged) otherwise, and at once for a NULL path, a size of 0
 * or a block size of 0 or less.
 */
int UPDTCopyFile(const char *pszFile, const char *pszDevice, uint64_t ullSize, int cbBlock);

/*
 * Compares pszDevice from its start with pszFile, in blocks of cbBlock bytes,
 * adding each matching block to ullProgressDone and reporting the progress. 0 when
 * every byte matched and the image held exactly ullSize bytes; -1 (logged, with
 * the offset of the first block that differs) otherwise.
 */
int UPDTVerifyFile(const char *pszFile, const char *pszDevice, uint64_t ullSize, int cbBlock);

#ifdef __cplusplus
namespace kora::updater {

/* The progress of the writing: 60 + done x 40 / total ('P'), 60 while the total is 0. */
int write_progress_value() noexcept;
/* Reports write_progress_value() when it differs from the line written last. */
void report_write_progress() noexcept;

/*
 * The comparison of UPDTVerifyFile over the first `bytes` bytes of `file` only,
 * without counting progress: 0 when the device starts with them (also for 0 bytes),
 * -1 (logged) when it does not or the file is shorter.
 */
int verify_device_prefix(const char *file, const char *device, uint64_t bytes, int block);

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_FLASH_IMAGE_IO_H */
