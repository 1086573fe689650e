// icu_converters.cpp (appliance) - the appliance's ICU data package holds the
// code-page converters under the library's own names: they pass through unchanged.
#include "platform/icu_converters.h"

extern "C" const char *KORAPlatformIcuConverterName(const char *szLibraryName) {
	return szLibraryName;
}
