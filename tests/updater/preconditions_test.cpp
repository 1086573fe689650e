// Run-time preconditions: the flash driver buffer from the (simulated) kernel and
// the uptime limit of an installed system, measured in a time namespace.
#include <gtest/gtest.h>

#include "support/appliance.hpp"
#include "context/update_codes.h"
#include "stages.h"

using namespace kora::test;

namespace {

TEST(Preconditions, UptimeLimitIsThreeHundredSeconds) {
	struct Case {
		long uptime;
		int expected;
	} cases[] = {{299, 0}, {300, 0}, {301, UPDT_ERR_UPTIME}, {86400, UPDT_ERR_UPTIME}};
	for (const auto &c : cases)
		EXPECT_EQ(RunInChild([] { return UPDTCheckUptime(); }, c.uptime), c.expected) << c.uptime;
	EXPECT_EQ(ReadFile("/tmp/update.message"),
	          "extramsg=\"To perform upgrade task, you have to REBOOT your Kora Box first.\"\n");
}

TEST(Preconditions, DriverBufferAnswers) {
	struct Case {
		const char *kernel;  // behaviour of system call 405; nullptr: it succeeds
		int expected;
		bool message;
	} cases[] = {
		{nullptr, 0, false},
		{"enosys\n", 0, false},
		{"errno 12\n", UPDT_ERR_DRIVER_BUFFER, true},
		{"errno 1\n", UPDT_ERR_DRIVER_BUFFER, true},
	};
	for (const auto &c : cases) {
		unlink("/tmp/update.message");
		if (c.kernel != nullptr)
			WriteFile("/sim/syscall-405", c.kernel);
		char szMtu[16] = "x";
		EXPECT_EQ(UPDTPrepareDriverBuffer(szMtu, sizeof(szMtu)), c.expected)
		    << (c.kernel ? c.kernel : "present");
		EXPECT_EQ(FileExists("/tmp/update.message"), c.message);
		EXPECT_STREQ(szMtu, "");  // no MTU was lowered
	}
}

}  // namespace
