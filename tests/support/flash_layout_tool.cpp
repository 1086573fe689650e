// flash_layout_tool.cpp - kora-flash-layout: prints the demo appliance's flash table
// (scripts/demo), derived from the tests' own layouts (flash_layouts.hpp).
//
//   kora-flash-layout [second]
#include <cstdio>
#include <cstring>
#include <exception>

#include "support/flash_layouts.hpp"
#include "support/flash_table.hpp"

int main(int argc, char **argv) {
	bool second = argc == 2 && strcmp(argv[1], "second") == 0;
	if (argc > 2 || (argc == 2 && !second)) {
		fprintf(stderr, "usage: kora-flash-layout [second]\n");
		return 2;
	}
	try {
		std::string text = kora::test::FlashTableText(kora::test::DemoFlash(second));
		return fputs(text.c_str(), stdout) >= 0 && fflush(stdout) == 0 ? 0 : 1;
	} catch (const std::exception &e) {
		fprintf(stderr, "kora-flash-layout: %s\n", e.what());
		return 1;
	}
}
