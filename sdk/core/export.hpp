// export.hpp - marks the functions of the public C interface; everything else in
// libkora is hidden.
#pragma once

#define KORA_EXPORT __attribute__((visibility("default")))
