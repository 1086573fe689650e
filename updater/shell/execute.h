/*
 * execute.h - how the update engine runs other programs, two ways only:
 *   - UPDTExecute for a command line that the shell must read (redirections,
 *     several commands, a command line the engine's messages show as it ran);
 *   - KLIBProcExec (kora/proc.h) for one program with its arguments, detached and
 *     with a clean environment (the database server's start script).
 * Command lines are formatted with format_command; data words in them are quoted
 * with kora::shell_word (core/shell_quote.hpp) so that no character can inject or
 * split a command.
 */
#ifndef KORA_UPDATER_SHELL_EXECUTE_H
#define KORA_UPDATER_SHELL_EXECUTE_H

#include <stddef.h>

#ifdef __cplusplus
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/status.hpp"
#endif

/*
 * Runs a shell command line. 0 when it ran and exited with status 0; -1 for a NULL
 * command, a shell that cannot be run, a non-zero exit status or a command ended by
 * a signal (logged with the command).
 */
int UPDTExecute(const char *szCmd);

#ifdef __cplusplus
namespace kora::updater {

/*
 * Formats a command line into buf (size bytes). A line that does not fit is never
 * run cut short: KLIB_ERR_BUFFER_TOO_SMALL, logged with what fitted.
 */
kora::Status format_command(char *buf, size_t size, const char *fmt, ...)
	__attribute__((format(printf, 3, 4)));

/*
 * A path as one shell word: in double quotes, the form the documented commands
 * show (if="/dev/mtd6" of="/volume1/upd@te/b@ckup/mtd_RedBoot Config"), when the
 * shell reads every character there literally (blanks included); else in single
 * quotes (kora::shell_word), so that no character can end the word or expand.
 */
std::string quoted_path(std::string_view path);

/*
 * While it lives, the process's umask is 077: what the commands run meanwhile
 * create (a shell's redirection, mkdir, cp) is the creator's alone from its first
 * byte, whatever umask the updater was started with. The umask is put back after.
 */
class PrivateUmask {
 public:
	PrivateUmask() noexcept;
	~PrivateUmask();
	PrivateUmask(const PrivateUmask &) = delete;
	PrivateUmask &operator=(const PrivateUmask &) = delete;

 private:
	mode_t saved_;
};

/*
 * Gives the directory `dir` the mode `mode` when it is a directory of root's
 * (opened without following a link). False when it is not (a link, a file,
 * another user's directory) or its mode cannot be set: what a command would write
 * into it must then not be written there.
 */
bool settle_root_directory(const std::string &dir, mode_t mode);

}  // namespace kora::updater
#endif

#endif /* KORA_UPDATER_SHELL_EXECUTE_H */
