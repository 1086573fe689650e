// netbkp_staged.cpp - the rsync daemon's files changed as part of a change of several
// files (core/file_change.hpp): the user setter renames an rsync account in the
// account files, the group smmsp and these two files at once, and a kill must leave
// them all finished or all undone.
//
// Both files are copied beside the live ones (the atomic writer's temporary names)
// under the lock of /etc/rsyncd.conf; the credential changes are written into the
// copies by the same steps that write the live files; the copies that changed are
// then synced and handed to the change, which moves them in with the account files.
// The lock is held until the Staged object ends, after the change's commit.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/fd.hpp"
#include "lock/lock_table.hpp"
#include "netbkp/netbkp_internal.hpp"

namespace kora::netbkp {

namespace {

constexpr gid_t kSecretsGroup = 25;
constexpr mode_t kSecretsMode = 0640;

// The whole file at `path` into *text; *existed false (and no text) when it is not
// there. Opened without following a link or blocking on a FIFO.
Status read_whole(const char *path, std::string *text, bool *existed) {
	UniqueFd fd(robust_open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	*existed = static_cast<bool>(fd);
	text->clear();
	if (!fd)
		return errno == ENOENT ? Status::Ok() : Status::FromErrno(KLIB_ERR_OPEN);
	char buffer[8192];
	for (;;) {
		ssize_t got = read_full(fd.get(), buffer, sizeof buffer);
		if (got < 0)
			return Status::FromErrno(KLIB_ERR_READ);
		text->append(buffer, static_cast<size_t>(got));
		if (static_cast<size_t>(got) < sizeof buffer)
			return Status::Ok();
	}
}

// A hold on the file now at `path`, synced: the copy as the steps left it (they
// replace it whole, so it may be another file than the one copied).
Status hold_synced(const std::string &path, UniqueFd *hold) {
	UniqueFd fd(robust_open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
	if (!fd || ::fsync(fd.get()) != 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
		return Status::FromErrno(KLIB_ERR_WRITE);
	*hold = std::move(fd);
	return Status::Ok();
}

}  // namespace

Staged::~Staged() { drop(); }

Status Staged::copy(const char *path, const FileAttributes &created, Copy *out) {
	if (Status st = read_whole(path, &out->original, &out->existed); !st.ok()) {
		KORA_LOG_FAILURE(st, "read", path);
		return st;
	}
	struct stat live;
	FileAttributes attrs = created;
	if (out->existed && ::stat(path, &live) == 0 && !created.set_owner)
		attrs = FileAttributes::like(live);
	AtomicFile file;
	Status st = file.open(path, attrs);
	if (st.ok())
		st = file.write(out->original.data(), out->original.size());
	if (st.ok())
		st = file.finish();
	if (!st.ok())
		return st;
	// Not held while the steps write it: a writer that locks the file it appends to
	// would wait on this process's own hold. hand_to() holds it again.
	out->temp = std::move(file.hand_over().temp);
	return Status::Ok();
}

Status Staged::begin() {
	if (Status st = take_change_file_lock(&lock_, SZF_RSYNCD_CONF); !st.ok())
		return st;
	FileAttributes conf_attrs = FileAttributes::owned(0, 0, 0644);
	conf_attrs.set_owner = false;  // an existing file keeps its owner and mode
	Status st = copy(SZF_RSYNCD_CONF, conf_attrs, &conf_);
	if (st.ok())
		st = copy(SZF_RSYNCD_SECRETS, FileAttributes::owned(0, kSecretsGroup, kSecretsMode), &secrets_);
	if (!st.ok()) {
		drop();
		return st;
	}
	paths_ = Paths{conf_.temp.c_str(), secrets_.temp.c_str()};
	return Status::Ok();
}

Status Staged::hand_to(FileChange *change) {
	struct {
		Copy *copy;
		const char *target;
	} const copies[] = {{&conf_, SZF_RSYNCD_CONF}, {&secrets_, SZF_RSYNCD_SECRETS}};
	for (const auto &entry : copies) {
		Copy &copy = *entry.copy;
		if (copy.temp.empty())
			continue;
		std::string now;
		bool there = false;
		if (Status st = read_whole(copy.temp.c_str(), &now, &there); !st.ok())
			return st;
		if (there && now == copy.original) {
			(void)::unlink(copy.temp.c_str());  // unchanged: nothing to move in
			copy.temp.clear();
			continue;
		}
		if (Status st = hold_synced(copy.temp, &copy.hold); !st.ok())
			return st;
		AtomicFile::Finished finished{std::move(copy.temp), entry.target, std::move(copy.hold)};
		copy.temp.clear();
		if (Status st = change->add(std::move(finished)); !st.ok())
			return st;
	}
	return Status::Ok();
}

void Staged::drop() noexcept {
	for (Copy *copy : {&conf_, &secrets_})
		if (!copy->temp.empty()) {
			(void)::unlink(copy->temp.c_str());
			copy->temp.clear();
		}
}

}  // namespace kora::netbkp
