/*
 * export.h - the platform functions libkora.so exports for the update program.
 *
 * The platform seam is folded into libkora.so; the update program links that one
 * copy and calls these through it. They are no part of the public interface
 * (include/kora/).
 */
#ifndef KORA_PLATFORM_EXPORT_H
#define KORA_PLATFORM_EXPORT_H

#define KORA_PLATFORM_EXPORT __attribute__((visibility("default")))

#endif /* KORA_PLATFORM_EXPORT_H */
