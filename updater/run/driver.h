// driver.h - the update driver: one firmware update from the command line to the
// exit status, over a table of its stages. The program runs the product's table;
// a test runs the same driver with some stages replaced, to walk a failure through
// the run context and the end sequence.
#pragma once

#include <span>

#include "migrate/migration_steps.h"
#include "stages.h"
#include "kora/conf.h"

namespace kora::updater {

// The stages the driver calls, in the order of a run.
struct UpdateStages {
	decltype(&KORAIsVintoModel) model_edition;            // layout: 1 small, 0 standard, -1 unreadable
	decltype(&ErrUPDTIAnalyze_WholeSystem) analyze;       // package analysis
	decltype(&KORAMTDIsMSysFlash) is_msys_flash;          // flash type
	decltype(&UPDTMSysUpdate) msys_update;                // the second flash type's path
	std::span<const MigrationStep> migration;             // the migration steps' table
	decltype(&KORAMTDGetPartitionInfo) read_fis;          // FIS directory reader
	decltype(&UPDTInitPatchInfo) init_patch_info;         // patch records
	decltype(&UPDTBackupOldPartition) backup;             // saved copy of the old flash
	decltype(&UPDTDoPatch) write_partitions;              // flash writing
	decltype(&UPDTRollBack) roll_back;                    // carries out the rollback plan
	decltype(&UPDTUpgradeDatabases) upgrade_databases;    // phase C
	decltype(&UPDTUpdateConfig) update_config;
};

// The stages of the update program.
const UpdateStages &product_stages() noexcept;

// Runs one update with `stages`: returns the update error code (the exit status),
// -1 for an invalid option, 0 after -h. Uses the run context of this process.
int run_updater(int argc, char **argv, const UpdateStages &stages);

}  // namespace kora::updater
