// error_stack.cpp - writing the call stack captured with the last error code to
// the console, syslog or standard output.
#include <syslog.h>

#include <cstdio>

#include "core/fd.hpp"
#include "core/report.hpp"
#include "error/error_state.hpp"

#include "core/export.hpp"

namespace {

bool stack_captured(const KLIBERRORSTATE &state) {
	return state.cFrame > 0 && state.rgszSymbol != nullptr;
}

}  // namespace

extern "C" {

KORA_EXPORT void KLIBErrorDumpStack(void) {
	const KLIBERRORSTATE &state = kora::error_state();
	if (!stack_captured(state))
		return;
	kora::UniqueFile console(kora::robust_fopen("/dev/console", "w"));
	if (console) {
		for (int i = 0; i < state.cFrame; ++i)
			fprintf(console.get(), "%s\n", state.rgszSymbol[i]);
	}
	// syslog gets the stack whether or not the console opened.
	for (int i = 0; i < state.cFrame; ++i)
		KORA_LOG_TEXT(LOG_ERR, "%s\n", state.rgszSymbol[i]);
}

KORA_EXPORT void KLIBErrorPrintStack(void) {
	const KLIBERRORSTATE &state = kora::error_state();
	if (!stack_captured(state))
		return;
	for (int i = 0; i < state.cFrame; ++i)
		printf("%s\n", state.rgszSymbol[i]);
}

}  // extern "C"
