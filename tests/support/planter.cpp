// planter.cpp - an unprivileged local user's child process (planter.hpp).
#include "support/planter.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kora::test {

namespace {

constexpr uid_t kNobody = 65534;

// In the child: drops to the unprivileged user and plants. Never returns.
[[noreturn]] void RunPlanter(int ready, const std::function<bool()> &plant, bool stay,
                             const std::function<void()> &then) {
	char ok = setgid(kNobody) == 0 && setuid(kNobody) == 0 && plant() ? 'y' : 'n';
	(void)!write(ready, &ok, 1);
	close(ready);
	if (stay) {
		if (then)
			then();
		for (;;)
			pause();
	}
	_exit(ok == 'y' ? 0 : 1);
}

}  // namespace

pid_t PlantAsNobody(const std::function<bool()> &plant, bool stay,
                    const std::function<void()> &then) {
	int ready[2];
	if (pipe(ready) != 0)
		return -1;
	pid_t child = fork();
	if (child < 0) {
		close(ready[0]);
		close(ready[1]);
		return -1;
	}
	if (child == 0) {
		close(ready[0]);
		RunPlanter(ready[1], plant, stay, then);
	}
	close(ready[1]);
	char ok = 'n';
	(void)!read(ready[0], &ok, 1);
	close(ready[0]);
	if (!stay)
		waitpid(child, nullptr, 0);
	else if (ok != 'y')
		EndPlanter(child);
	return ok == 'y' ? child : -1;
}

void EndPlanter(pid_t child) {
	if (child <= 0)
		return;
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
}

pid_t HoldFlockAsNobody(const std::string &path, int op, bool taker_gone) {
	const pid_t planter = PlantAsNobody(
	    [&] {
		    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
		    if (fd < 0 || flock(fd, op | LOCK_NB) != 0)
			    return false;
		    if (!taker_gone)
			    return true;  // kept open while the planter stays
		    const pid_t keeper = fork();  // keeps the descriptor after the taker ends
		    if (keeper == 0)
			    for (;;)
				    pause();
		    return keeper > 0;
	    },
	    true);
	if (planter <= 0 || !taker_gone)
		return planter;
	EndPlanter(planter);
	return 0;
}

}  // namespace kora::test
