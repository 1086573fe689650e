/*
 * icu_converters.h - where the code-page converters' names meet the ICU data.
 *
 * The appliance's ICU data package holds the code-page converters under the
 * library's own names ("kora_win_westeuro_1252", "kora_mac_greek" ...); stock ICU
 * has none of them. The appliance build passes every name through unchanged; the
 * host build (this machine, the tests) maps each to the stock ICU converter of the
 * same code page. Nothing else in the system knows which is linked.
 */
#ifndef KORA_PLATFORM_ICU_CONVERTERS_H
#define KORA_PLATFORM_ICU_CONVERTERS_H

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The name to pass to ucnv_open for the converter the library calls
 * `szLibraryName`: a static string, or szLibraryName itself when it has no other
 * name on this platform. NULL gives NULL.
 */
const char *KORAPlatformIcuConverterName(const char *szLibraryName);

#ifdef __cplusplus
}
#endif
#endif /* KORA_PLATFORM_ICU_CONVERTERS_H */
