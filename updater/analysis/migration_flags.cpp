// migration_flags.cpp - UPDTSetMigrationFlags: which migration steps an update from
// the installed build needs. Each step was made necessary by one build; it runs for
// every installed build older than that, as its row of the step table says
// (migrate/migration_steps.cpp). The database step's choices are options of that
// one step, not steps: they have their own rows here.
#include "analysis/analysis.h"
#include "context/update_state.h"
#include "migrate/migration_steps.h"

namespace {

using kora::updater::AtMost;
using kora::updater::Below;
using kora::updater::Between;
using kora::updater::Builds;

struct DatabaseChoice {
	int UPDATESTATE::*flag;
	int bits;  // the value or'ed into the flag (the photo parts collect bits)
	Builds builds;
};

constexpr DatabaseChoice kDatabaseChoices[] = {
    {&UPDATESTATE::iPhotoDbSteps, 1, Between(401, 424)},  // photo table changes
    {&UPDATESTATE::iPhotoDbSteps, 2, Between(401, 481)},  // video tables
    {&UPDATESTATE::fDropMediaDb, 1, Below(868)},
    {&UPDATESTATE::fDumpDatabases, 1, AtMost(882)},
};

}  // namespace

int UPDTSetMigrationFlags(int iBuild) {
	for (const DatabaseChoice &c : kDatabaseChoices)
		if (iBuild >= c.builds.lowest && iBuild <= c.builds.highest)
			gUpdateState.*c.flag |= c.bits;
	return kora::updater::raise_step_flags(kora::updater::migration_steps(), iBuild);
}
