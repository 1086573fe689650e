// str_functions.hpp - the string functions this area calls (trimming, key and value
// splitting), taken from the string area's public header.
#pragma once

#if __has_include("kora/str.h")
#include "kora/str.h"
#else
#include "kora/list.h"
extern "C" {
int KLIBStrTrimSpace(char *szSrc, char *szDest);
int KLIBStrSepPair(const char *szLine, PKLIBSZLIST *ppList);
}
#endif
