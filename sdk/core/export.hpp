// export.hpp - marks what libkora.so exports: the functions of the public C
// interface, and the few internal helpers the update program uses from the
// library's one copy of the core; everything else in libkora is hidden. The
// linker's version script (cmake/version_script.sh) then puts the public headers'
// functions under the node KORA_1 and these helpers under KORA_PRIVATE.
#pragma once

#define KORA_EXPORT __attribute__((visibility("default")))

// An internal C++ helper exported for the update program only (docs/architecture.md):
// not declared in include/kora/, no promise to other programs (version node
// KORA_PRIVATE). The updater links libkora.so for it, so these are the same code and
// the same state the library uses. Inline members of a marked class stay hidden.
#define KORA_INTERNAL __attribute__((visibility("default")))
