// driver.cpp - one firmware update from the command line to the exit status.
//
// The run walks its phases in a fixed order (analysis 'A', flash writing 'P',
// configuration 'C', result 'R'), reports each step through the run's progress
// writer, and ends with an update error code that is the exit status and, negated,
// the last progress value. Once the current directory is open, every path ends
// through the same end sequence (end_sequence.cpp).
#include "run/driver.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "context/update_codes.h"
#include "context/update_state.h"
#include "kora/proc.h"
#include "report/log.h"
#include "report/report.h"
#include "run/driver_steps.h"
#include "run/run_lock.h"

namespace kora::updater {

namespace {

constexpr const char *kDatabaseStartScript = "/usr/kora/etc/rc.d/S20pgsql.sh";

enum OptionResult { kOptionsRun, kOptionsUsage, kOptionsInvalid };

// The command line as read, before anything is written.
struct Options {
	OptionResult result = kOptionsRun;
	int invalid = 0;  // what getopt returned for an invalid option
};

void print_usage() {
	puts("updater: firmware update of the network storage appliance");
	puts("updater [-h][-g][-v vol]");
	puts(" -g: for group update");
	puts(" -v: specify an avaible volume for upgrade task.");
}

// Reads the options in order: -g and -v set the update state and the volume, the
// first -h or invalid option ends the reading. Writes nothing.
Options parse_options(int argc, char **argv) {
	int opt;
	while ((opt = getopt(argc, argv, "hgv:")) != -1) {
		switch (opt) {
		case 'h':
			return Options{kOptionsUsage, 0};
		case 'g':
			gUpdateState.fGroupUpdate = 1;
			break;
		case 'v':
			snprintf(gszVolume, sizeof(gszVolume), "%s", optarg);
			break;
		default:
			return Options{kOptionsInvalid, opt};
		}
	}
	return Options{};
}

// The answer to -h (the usage, 0) or to an invalid option (refused, -1), whether
// or not this run holds the run lock.
int answer_options(const Options &options) {
	if (options.result == kOptionsUsage) {
		print_usage();
		return 0;
	}
	KORA_LOG_TEXT(LOG_ERR, "updater: invalid option [%c]\n", options.invalid);
	return -1;
}

// The layout follows the model edition. An edition that cannot be told (the
// defaults file unreadable) stops the run: the layout is never guessed. 0 or 8.
int choose_flash_layout(RunContext &run, const UpdateStages &stages) {
	int edition = stages.model_edition();
	if (edition != 0 && edition != 1) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "fail to read the model edition, no flash layout chosen (%d)", edition);
		return UPDT_ERR_READ_MODEL;
	}
	gUpdateState.fVinto = edition;
	gUpdateState.nPartitions = UPDTSelectLayout(edition);
	run.flash().reset(gUpdateState.nPartitions);
	if (edition == 1)
		KORA_LOG_TEXT(LOG_ERR, "This is vinto, gszDevMtdPartition=[%s]", gszDevMtdPartition);
	else
		KORA_LOG_TEXT(LOG_ERR, "This is not vinto, gszDevMtdPartition=[%s]", gszDevMtdPartition);
	return 0;
}

// The package directory is the directory of the program's own path; without a
// path, upd@te in the data volume. One that does not fit leaves gszUpdateDir empty.
kora::Status locate_package(const char *argv0) {
	const char *slash = strrchr(argv0, '/');
	gszUpdateDir[0] = '\0';
	if (slash == nullptr) {
		int n = snprintf(gszUpdateDir, sizeof(gszUpdateDir), "%s/upd@te", gszVolume);
		if (n < 0 || static_cast<size_t>(n) >= sizeof(gszUpdateDir)) {
			gszUpdateDir[0] = '\0';
			return kora::Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL, ENAMETOOLONG);
		}
		return kora::Status::Ok();
	}
	size_t len = static_cast<size_t>(slash - argv0);
	if (len >= sizeof(gszUpdateDir))
		return kora::Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL, ENAMETOOLONG);
	memcpy(gszUpdateDir, argv0, len);
	gszUpdateDir[len] = '\0';
	if (len == 0)
		strcpy(gszUpdateDir, "/");  // the program lies in the root directory
	return kora::Status::Ok();
}

// Makes the located package directory the working directory, by its absolute path.
kora::Status enter_package() {
	if (chdir(gszUpdateDir) != 0 || getcwd(gszUpdateDir, sizeof(gszUpdateDir)) == nullptr)
		return kora::Status::FromErrno(KLIB_ERR_OPEN);
	return kora::Status::Ok();
}

// The database server must run before its tools; a failed start is logged only.
void start_database_server() {
	if (KLIBProcExec(kDatabaseStartScript, "start", nullptr, nullptr, nullptr) < 0)
		KORA_LOG_TEXT(LOG_ERR, "%s: %d: failed to start postgre database.", kDriverSource,
		              __LINE__);
}

// Phase C. 0; 21 (the database step: the run stops where it stands, no rollback);
// 17 (the flash needs restoring).
int run_postflash_steps(const UpdateStages &stages) {
	if (gUpdateState.fGroupUpdate)
		return 0;
	(void)run_migration_steps(stages.migration, StepPhase::kAfterFlash);  // logged only
	if (gUpdateState.iPhotoDbSteps > 0 || gUpdateState.fDropMediaDb == 1 ||
	    gUpdateState.fDumpDatabases == 1) {
		start_database_server();
		if (stages.upgrade_databases() < 0)
			return UPDT_ERR_MIGRATION;
	}
	if (stages.update_config() == -1)
		return UPDT_ERR_CONFIG;
	return 0;
}

// The RedBoot flash from the pre-flash steps to the end of phase C.
int update_redboot_flash(RunContext &run, const UpdateStages &stages) {
	if (int code = run_migration_steps(stages.migration, StepPhase::kBeforeFlash); code != 0)
		return code;  // nothing was saved or written yet
	int code = write_flash(run, stages);
	if (code == 0) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "Turn on the reinstall library flag...!!");
		run.progress().report(100);
		run.progress().enter('C', 0);
		code = run_postflash_steps(stages);
		if (code == UPDT_ERR_MIGRATION)
			return end_database_stop(run);  // the run stops where it stands; the new flash is whole
	}
	return conclude_flash_run(run, stages, code);
}

// Everything between the open current directory and the end sequence. An unfinished
// run is finished first, before the package is entered or analysed, and also when
// the package cannot be located: putting the old flash back needs nothing of it.
int run_update(RunContext &run, const UpdateStages &stages, const char *argv0) {
	kora::Status st = locate_package(argv0);
	if (int code = finish_unfinished_run(run, stages); code != 0)
		return code;
	if (st.ok())
		st = enter_package();
	if (!st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction), "fail to chdir, errno = %d",
		              st.sys_errno());
		return UPDT_ERR_CHDIR;
	}
	run.progress().report(10);
	if (!gUpdateState.fGroupUpdate) {
		if (int r = stages.analyze(); r != 0) {
			KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
			              "fail to analyze, error = %d", r);
			return r;
		}
		run.progress().report(100);
	}
	if (int code = check_preconditions(run); code != 0)
		return code;
	bool msys_flash = stages.is_msys_flash() == 1;
	if (msys_flash)
		return stages.msys_update(run.progress().phase_slot());
	return update_redboot_flash(run, stages);
}

}  // namespace

int check_preconditions(RunContext &run) {
	if (gUseMtdDriverBuffer) {
		if (run.driver_buffer_asked())
			return 0;  // asked for by the restore of an unfinished run already
		run.set_driver_buffer_asked();
		return UPDTPrepareDriverBuffer(run.saved_mtu(), RunContext::kSavedMtuSize);
	}
	// Also after a restore that asked for the buffer before the analysis decided
	// that this installed build writes without it: the writing to come needs a
	// freshly started system all the same.
	if (!gUpdateState.fVinto && !gUpdateState.fInstallRamdisk)
		return UPDTCheckUptime();
	return 0;
}

const UpdateStages &product_stages() noexcept {
	static const UpdateStages stages{
		KORAIsVintoModel,       ErrUPDTIAnalyze_WholeSystem, KORAMTDIsMSysFlash,
		UPDTMSysUpdate,         migration_steps(),           KORAMTDGetPartitionInfo,
		UPDTInitPatchInfo,      UPDTBackupOldPartition,      UPDTDoPatch,
		UPDTRollBack,           UPDTUpgradeDatabases,        UPDTUpdateConfig,
	};
	return stages;
}

int run_updater(int argc, char **argv, const UpdateStages &stages) {
	strcpy(gszVolume, "/volume1");
	Options options = parse_options(argc, argv);
	// Before the first line of progress or log: those belong to a run that holds it.
	// -h and an invalid option are answered all the same, writing nothing then.
	RunLock lock = take_run_lock();
	if (lock.outcome != RunLock::Outcome::kHeld) {
		if (options.result != kOptionsRun)
			return answer_options(options);
		report_run_lock_refused(lock);
		return UPDT_ERR_BUSY;
	}
	RunContext &run = current_run();
	KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction), "Start of the updater...");
	run.progress().report(0);
	UPDTTrimLog();
	UPDTLog("Start of the update...");
	if (options.result != kOptionsRun)
		return answer_options(options);
	if (int code = choose_flash_layout(run, stages); code != 0)
		return finish_run(run, code);  // before the working directory: nothing to end
	if (access("/initrd", F_OK) != 0)
		gUpdateState.fInstallRamdisk = 1;

	kora::UniqueFd cwd(kora::robust_open(".", O_RDONLY));
	if (!cwd) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(kDriverFunction),
		              "fail to open current directory. errno=%d", errno);
		return finish_run(run, UPDT_ERR_OPEN_CWD);
	}
	int code = run_update(run, stages, argv[0]);
	code = end_run(run, cwd, code);
	return finish_run(run, code);
}

}  // namespace kora::updater
