// export.hpp - marks what libkora.so exports: the functions of the public C
// interface, and the few internal helpers the update program uses from the
// library's one copy of the core; everything else in libkora is hidden.
#pragma once

#define KORA_EXPORT __attribute__((visibility("default")))

// An internal C++ helper exported for the update program only (docs/architecture.md):
// not declared in include/kora/, no promise to other programs. The updater links
// libkora.so alone, so these are the same code and the same state the library uses.
#define KORA_INTERNAL __attribute__((visibility("default")))
