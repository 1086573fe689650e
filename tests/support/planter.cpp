// planter.cpp - an unprivileged local user's child process (planter.hpp).
#include "support/planter.hpp"

#include <signal.h>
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

}  // namespace kora::test
