// account_change.cpp - a change of the account files that a killed process left
// (core/file_change.hpp), finished or undone before anything reads or changes them.
#include <unistd.h>

#include "account/account_internal.hpp"
#include "core/file_change.hpp"
#include "lock/lock_table.hpp"

namespace kora::account {

Status finish_left_change() {
	// Only root can have left one, and only root may write the files it names; a
	// process making a change of its own sees its own record.
	if (::geteuid() != 0 || current_file_change() != nullptr || !file_change_pending())
		return Status::Ok();
	Status st = with_locks(KLIB_LOCK_REQ_PW_GR_SMB_EX, KLIB_LOCK_TIMEOUT, [] { return recover_file_change(); });
	if (!st.ok())
		KORA_LOG_ERR("finishing an interrupted account change failed. koraerr=0x%04X", static_cast<unsigned>(st.code()));
	return st;
}

}  // namespace kora::account
