// interrupted_run.cpp - a run that finds the saved copy marked in use finishes the
// run that marked it before anything else touches the flash: that run was cut off
// (a power loss) or its rollback did not complete, so the flash may be neither the
// old one nor the new one, and b@ckup holds the only good copy. The old flash is put
// back whole from it and read back, the mark cleared, and the run then updates as
// any other. When the old flash cannot be put back the run stops with 15 and
// b@ckup stays as it is.
#include <cstdio>
#include <vector>

#include "flash/restore_saved.h"
#include "flash/saved_copy.h"
#include "msys/msys.h"
#include "run/driver_steps.h"
#include "report/log.h"
#include "context/update_codes.h"
#include "report/report.h"

namespace kora::updater {

namespace {

constexpr const char *kRestoreFailedMessage =
	"An earlier update did not finish and the previous firmware could not be put back from its "
	"saved copy. Do not restart the system: the saved copy of the flash stays in b@ckup of the "
	"update package.";

void log_both(const char *text) {
	UPDT_LOG(kDriverFunction, "%s", text);
	UPDTLog(text);
}

int report_restore_failed() {
	char szLine[512];
	snprintf(szLine, sizeof(szLine),
	         "the old flash could not be put back from the saved copy in %s/%s; it stays as it is, "
	         "nothing else was done",
	         gszUpdateDir, kSavedCopyDir);
	log_both(szLine);
	UPDTWriteMessage(kRestoreFailedMessage);
	return UPDT_ERR_SAVE_PARTITIONS;
}

}  // namespace

int finish_interrupted_run(bool msys_flash) {
	std::vector<FISDIRENTRY> old;
	switch (read_saved_copy_mark(&old)) {
	case SavedCopyMark::kAbsent:
		return 0;
	case SavedCopyMark::kUnreadable:
		return report_restore_failed();
	case SavedCopyMark::kInUse:
		break;
	}
	char szLine[512];
	snprintf(szLine, sizeof(szLine),
	         "an earlier update did not finish: the old flash is put back from %s/%s first", gszUpdateDir,
	         kSavedCopyDir);
	log_both(szLine);
	bool back = msys_flash ? restore_saved_msys_flash(old) : restore_saved_redboot_flash(old);
	if (!back || !clear_saved_copy_mark())
		return report_restore_failed();
	log_both("the old flash is back and read back whole; the update starts again");
	return 0;
}

}  // namespace kora::updater
