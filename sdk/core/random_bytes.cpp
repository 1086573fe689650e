// random_bytes.cpp - the kernel's random bytes, with or without getrandom(2) (see
// random_bytes.hpp).
#include "core/random_bytes.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>

#include "core/fd.hpp"
#include "core/report.hpp"

namespace kora {

namespace {

constexpr char kRandomDevice[] = "/dev/urandom";
// The kernel's numbers of the non-blocking random device: a device at that path with
// other numbers (a zero device, say) would hand out bytes anyone can foresee.
constexpr unsigned kRandomMajor = 1;
constexpr unsigned kRandomMinor = 9;

Status random_failure(int sys_errno) noexcept {
	Status st = Status::Fail(KLIB_ERR_SYSTEM, sys_errno);
	KORA_LOG_FAILURE(st, "read random bytes from", kRandomDevice);
	return st;
}

// The bytes from /dev/urandom, for a kernel without getrandom(2).
Status read_random_device(unsigned char *out, size_t size) noexcept {
	UniqueFd fd(robust_open(kRandomDevice, O_RDONLY | O_NOFOLLOW));
	if (!fd)
		return random_failure(errno);
	struct stat st{};
	if (fstat(fd.get(), &st) != 0)
		return random_failure(errno);
	if (!S_ISCHR(st.st_mode) || major(st.st_rdev) != kRandomMajor || minor(st.st_rdev) != kRandomMinor)
		return random_failure(ENODEV);
	const ssize_t got = read_full(fd.get(), out, size);
	if (got < 0)
		return random_failure(errno);
	if (static_cast<size_t>(got) != size)
		return random_failure(EIO);
	return Status::Ok();
}

}  // namespace

Status random_bytes(void *out, size_t size) noexcept {
	auto *bytes = static_cast<unsigned char *>(out);
	size_t got = 0;
	while (got < size) {
		const ssize_t n = getrandom(bytes + got, size - got, 0);
		if (n > 0) {
			got += static_cast<size_t>(n);
			continue;
		}
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == ENOSYS)
			return read_random_device(bytes + got, size - got);
		Status st = Status::Fail(KLIB_ERR_SYSTEM, n < 0 ? errno : EIO);
		KORA_LOG_FAILURE(st, "read random bytes from", "getrandom");
		return st;
	}
	return Status::Ok();
}

Status random_letters(char *out, size_t count) noexcept {
	static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
	auto *bytes = reinterpret_cast<unsigned char *>(out);
	if (Status st = random_bytes(bytes, count); !st.ok())
		return st;
	for (size_t i = 0; i < count; ++i)
		out[i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
	out[count] = '\0';
	return Status::Ok();
}

}  // namespace kora
