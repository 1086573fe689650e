// checkers.hpp - the readings of shadow's own checkers (pwck, grpck) over the
// account files, a finding a line, for tests that compare them before and after.
#pragma once

#include <string>
#include <vector>

namespace kora::test {

// What `program` (run with `args`) reports, a finding a line. The number behind
// `counter_marker` (the counter line of the file, which the checkers take for an
// invalid entry) is shown as "N", so that a changed counter is no new finding.
std::vector<std::string> CheckerFindings(const std::string &program, const std::vector<std::string> &args,
                                         const std::string &counter_marker);

}  // namespace kora::test
