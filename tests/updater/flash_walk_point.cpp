// flash_walk_point - runs one point of the failure walk inside the sandbox it is
// started in and prints its report on standard output:
//   flash_walk_point redboot|second [--reboot] [RULE]... [--then [RULE]...]...
// each RULE a fault rule ("write mtd2 3 errno 5") armed for the run it follows;
// every --then starts one more run of the same update, --reboot has the kernel read
// its partitions anew from the flash before each run after the first.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "updater/flash_walk.hpp"

int main(int argc, char **argv) {
	using kora::test::WalkFlash;
	if (argc < 2 || (strcmp(argv[1], "redboot") != 0 && strcmp(argv[1], "second") != 0)) {
		fprintf(stderr, "usage: flash_walk_point redboot|second [--reboot] [RULE]... [--then [RULE]...]...\n");
		return 2;
	}
	WalkFlash flash = strcmp(argv[1], "redboot") == 0 ? WalkFlash::kRedBoot : WalkFlash::kSecond;
	try {
		bool reboot = false;
		std::vector<std::vector<std::string>> runs(1);
		for (int i = 2; i < argc; ++i) {
			if (strcmp(argv[i], "--reboot") == 0)
				reboot = true;
			else if (strcmp(argv[i], "--then") == 0)
				runs.emplace_back();
			else
				runs.back().push_back(argv[i]);
		}
		std::string report = kora::test::FormatReport(kora::test::RunWalkRuns(flash, runs, reboot));
		fputs(report.c_str(), stdout);
		return 0;
	} catch (const std::exception &e) {
		fprintf(stderr, "flash_walk_point: %s\n", e.what());
		return 1;
	}
}
