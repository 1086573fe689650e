// checkers.cpp - the checkers' findings (see checkers.hpp).
#include "support/checkers.hpp"

#include <sstream>

#include "support/appliance.hpp"

namespace kora::test {

std::vector<std::string> CheckerFindings(const std::string &program, const std::vector<std::string> &args,
                                         const std::string &counter_marker) {
	RunResult run = Run(program, args);
	std::vector<std::string> findings;
	std::istringstream lines(run.out + run.err);
	for (std::string line; std::getline(lines, line);) {
		const size_t at = line.find(counter_marker);
		if (at != std::string::npos) {
			const size_t from = at + counter_marker.size();
			line.replace(from, line.find('$', from) - from, "N");
		}
		findings.push_back(line);
	}
	return findings;
}

}  // namespace kora::test
