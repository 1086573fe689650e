// execute.cpp - the update engine's shell-command runner and the formatting of its
// command lines into fixed buffers.
#include "shell/execute.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/fd.hpp"
#include "core/shell_quote.hpp"
#include "report/log.h"

namespace {

// Runs szCmd through the shell: ok when it exited with 0; else the failure, with
// `ret` set to what the message shows (-1, the exit status or the wait status).
kora::Status run_shell(const char *szCmd, int &ret) {
	ret = system(szCmd);
	if (ret == -1)
		return kora::Status::FromErrno(KLIB_ERR_COMMAND);
	// A command that a signal ended did not do its work: that is a failure too.
	if (WIFSIGNALED(ret))
		return kora::Status::Fail(KLIB_ERR_COMMAND);
	ret = WEXITSTATUS(ret);
	return ret == 0 ? kora::Status::Ok() : kora::Status::Fail(KLIB_ERR_COMMAND);
}

}  // namespace

int UPDTExecute(const char *szCmd) {
	if (szCmd == nullptr)
		return -1;
	int ret = 0;
	if (kora::Status st = run_shell(szCmd, ret); !st.ok()) {
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__),
		              "failed to execute cmd=[%s], ret = %d", szCmd, ret);
		return -1;
	}
	return 0;
}

namespace kora::updater {

kora::Status format_command(char *buf, size_t size, const char *fmt, ...) {
	va_list args;
	va_start(args, fmt);
	int n = vsnprintf(buf, size, fmt, args);
	va_end(args);
	if (n < 0 || static_cast<size_t>(n) >= size) {
		if (n < 0 && size > 0)
			buf[0] = '\0';  // what an encoding error left is not shown
		KORA_LOG_WITH(LOG_ERR, KORA_PREFIX_FUNC_LINE(__func__), "command too long, not run: [%s]",
		              size > 0 ? buf : "");
		return kora::Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	}
	return kora::Status::Ok();
}

std::string quoted_path(std::string_view path) {
	// Inside double quotes the shell still reads $, `, \ and "; a newline goes into
	// single quotes too, so that the command stays one line in the log.
	if (!path.empty() && path.find_first_of("\"$`\\\n") == std::string_view::npos)
		return "\"" + std::string(path) + "\"";
	return kora::shell_word(path);
}

PrivateUmask::PrivateUmask() noexcept : saved_(::umask(077)) {}

PrivateUmask::~PrivateUmask() { ::umask(saved_); }

bool settle_root_directory(const std::string &dir, mode_t mode) {
	kora::UniqueFd fd(kora::robust_open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
	struct stat st{};
	return fd && fstat(fd.get(), &st) == 0 && st.st_uid == 0 && fchmod(fd.get(), mode) == 0;
}

}  // namespace kora::updater
