// update_state.cpp - the update engine's process-wide state and the names of the
// update error codes.
#include "context/update_codes.h"
#include "context/update_state.h"

// These are globals with static storage, so every flag and counter starts at zero, as the header
// requires.
UPDATESTATE gUpdateState;
char gszVolume[32];
char gszUpdateDir[256];
char gszDevMtdPartition[10];
int gUseMtdDriverBuffer = 1;

// Indexed by code value, so the order must follow update_codes.h. Codes 1 to 3 share one name, and
// so do codes 4 and 5. Codes 14 to 22 all share "error_update_unknown", including 16, which covers
// two enumerators.
const char *const gszUpdateErrorName[UPDT_ERROR_CODE_COUNT] = {
	"upgrade_success",      "error_dirop",          "error_dirop",
	"error_dirop",          "error_bootmediaop",    "error_bootmediaop",
	"error_read_ver",       "error_read_patch_ver", "error_read_mod",
	"error_read_patch_mod", "error_version",        "error_model",
	"error_company",        "error_patch",          "error_update_unknown",
	"error_update_unknown", "error_update_unknown", "error_update_unknown",
	"error_update_unknown", "error_update_unknown", "error_update_unknown",
	"error_update_unknown", "error_update_unknown", "error_memory",
	"error_reboot",
};
