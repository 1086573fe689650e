// execute.cpp - the update engine's shell-command runner.
#include <sys/wait.h>
#include <syslog.h>

#include <cstdlib>

#include "updater.h"

int UPDTExecute(const char *szCmd) {
	if (szCmd == nullptr)
		return -1;
	int ret = system(szCmd);
	if (ret == -1) {
		syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCmd,
		       ret);
		return -1;
	}
	// A command that a signal ended did not do its work: that is a failure too.
	if (WIFSIGNALED(ret)) {
		syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCmd,
		       ret);
		return -1;
	}
	int status = WEXITSTATUS(ret);
	if (status != 0) {
		syslog(LOG_ERR, "%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCmd,
		       status);
		return -1;
	}
	return 0;
}
