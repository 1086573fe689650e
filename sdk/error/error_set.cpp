// error_set.cpp - storing and reading the library error code, file and line, and
// capturing the call stack of the failure.
#include <execinfo.h>

#include <cstdlib>

#include "error/error_state.hpp"

#include "core/export.hpp"

namespace kora {

KLIBERRORSTATE &error_state() noexcept {
	static KLIBERRORSTATE state;
	return state;
}

}  // namespace kora

namespace {

// Releases the symbol block; runs at normal process exit.
void KLIBIErrorFreeStack() {
	KLIBERRORSTATE &state = kora::error_state();
	free(state.rgszSymbol);
	state.rgszSymbol = nullptr;
	state.cFrame = 0;
}

// Replaces the captured stack with the current one. The previous symbol block is
// freed first, so any number of failures hold at most one block.
void KLIBIErrorCaptureStack() {
	static bool exit_handler_registered = false;
	KLIBERRORSTATE &state = kora::error_state();
	if (!exit_handler_registered) {
		exit_handler_registered = atexit(KLIBIErrorFreeStack) == 0;
	}
	free(state.rgszSymbol);
	state.rgszSymbol = nullptr;
	state.cFrame = backtrace(state.rgpFrame, KLIB_ERROR_MAX_FRAMES);
	// NULL when it cannot allocate: the printers then print nothing.
	state.rgszSymbol = backtrace_symbols(state.rgpFrame, state.cFrame);
}

}  // namespace

extern "C" {

KORA_EXPORT int KLIBErrorGet(void) { return kora::error_state().iErrCode; }

KORA_EXPORT const char *KLIBErrorGetFile(void) { return kora::error_state().szFile; }

KORA_EXPORT int KLIBErrorGetLine(void) { return kora::error_state().iLine; }

KORA_EXPORT void KLIBErrorSet(int code, const char *szFile, int line) {
	KLIBERRORSTATE &state = kora::error_state();
	state.szFile = szFile;
	state.iLine = line;
	state.iErrCode = code;
	KLIBIErrorCaptureStack();
}

KORA_EXPORT void KLIBErrorSetCode(int code) { KLIBErrorSet(code, nullptr, 0); }

}  // extern "C"
