// net_link_aggr_set.cpp - KORANetLinkAggrSet: a requested bond put in place. The
// request is checked whole before anything runs; then the network is stopped, every
// interface file the change touches is saved, the bond as it runs is dissolved, the
// request created (or dissolved), and the network started again. A change that
// fails anywhere, a copy included, puts back every file it had saved, so the files
// stand as they were before it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/boundary.hpp"
#include "core/export.hpp"
#include "core/settings_file.hpp"
#include "core/owners.hpp"
#include "core/shell_quote.hpp"
#include "kora/net.h"
#include "net/bond_files.hpp"
#include "net/bond_kernel.hpp"

namespace {

using kora::Status;
using kora::net::SavedCopies;

constexpr int kListSize = 1024;

bool valid_slaves(const KORALINKAGGR &aggr, int min_slaves) {
	if (aggr.nSlave < min_slaves || aggr.nSlave > KORA_BOND_MAX_SLAVES)
		return false;
	for (int i = 0; i < aggr.nSlave; ++i) {
		const char *slave = aggr.rgszSlave[i];
		if (!kora::net::is_interface_name(slave) || strcmp(slave, aggr.szName) == 0)
			return false;
		for (int j = 0; j < i; ++j)
			if (strcmp(slave, aggr.rgszSlave[j]) == 0)
				return false;
	}
	return true;
}

// A bond that can be created (two slaves at least) or dissolved (one): every name
// an interface name, no slave named twice or after the bond.
bool can_create(const KORALINKAGGR &aggr) {
	return kora::net::is_interface_name(aggr.szName) && valid_slaves(aggr, 2);
}
bool can_dissolve(const KORALINKAGGR &aggr) {
	return kora::net::is_interface_name(aggr.szName) && valid_slaves(aggr, 1);
}

// Request iMode 0 without slaves: the slaves the kernel lists (names that do not
// fit the record are passed over; the check that follows refuses the rest).
void fill_running_slaves(KORALINKAGGR *aggr) {
	kora::ListOwner list(PslKLIBSzListAlloc(kListSize));
	if (!list)
		return;
	PKLIBSZLIST raw = list.release();
	int count = 0;
	// Guarded here: the list, grown through `raw`, is owned again whatever happens.
	Status st = kora::guarded([&] { return kora::net::read_slave_names(aggr->szName, &raw, &count); });
	list.reset(raw);
	for (int i = 0; st.ok() && i < count; ++i)
		(void)kora::net::add_slave(aggr, SzKLIBSzListGet(list.get(), i));
}

// Every interface file a change may touch, saved before the first of them is
// changed: the bond's and each slave's, of the running bond and of the request. A
// copy that cannot be made stops the change with nothing changed.
Status save_touched_files(const KORALINKAGGR &request, const KORALINKAGGR *running,
                          SavedCopies *saved) {
	for (const KORALINKAGGR *aggr : {running, &request}) {
		if (aggr == nullptr)
			continue;
		if (Status st = saved->save(kora::net::interface_file(aggr->szName)); !st.ok())
			return st;
		for (int i = 0; i < aggr->nSlave; ++i)
			if (Status st = saved->save(kora::net::interface_file(aggr->rgszSlave[i])); !st.ok())
				return st;
	}
	return Status::Ok();
}

// KORANetLinkAggrIDissolve: the bond's file becomes its first slave's, every slave
// is released, the bond's file goes. Every file it changes is in `saved` first; on
// failure the caller puts them back.
Status dissolve(const KORALINKAGGR &aggr, SavedCopies *saved) {
	std::string bond_file = kora::net::interface_file(aggr.szName);
	std::string first = kora::net::interface_file(aggr.rgszSlave[0]);
	if (Status st = saved->save(first); !st.ok())
		return st;
	if (kora::net::run_shell("/bin/cp -fp " + kora::shell_word(bond_file) + " " + kora::shell_word(first)) != 0)
		return Status::Fail(KLIB_ERR_COMMAND);
	for (int i = 0; i < aggr.nSlave; ++i)
		if (Status st = kora::net::configure_slave(aggr.rgszSlave[i], false, nullptr, saved); !st.ok())
			return st;
	if (unlink(bond_file.c_str()) != 0 && errno != ENOENT)
		return Status::FromErrno(KLIB_ERR_WRITE);  // the bond would stay beside its released slaves
	return Status::Ok();
}

// KORANetLinkAggrICreate: the bond's file from its first slave's with the mode's
// options, every slave enslaved. Every file it changes is in `saved` first; on
// failure the caller puts them back.
Status create(const KORALINKAGGR &aggr, SavedCopies *saved) {
	std::string bond_file = kora::net::interface_file(aggr.szName);
	std::string first = kora::net::interface_file(aggr.rgszSlave[0]);
	if (Status st = saved->save(bond_file); !st.ok())
		return st;
	// A first slave without a file leaves the bond without address settings: its
	// BOOTPROTO becomes dhcp. A copy that fails otherwise would leave the bond
	// with a cut file.
	struct stat st_first;
	bool first_exists = lstat(first.c_str(), &st_first) == 0;
	if (kora::net::run_shell("/bin/cp -fp " + kora::shell_word(first) + " " + kora::shell_word(bond_file)) != 0 &&
	    first_exists)
		return Status::Fail(KLIB_ERR_COMMAND);
	if (Status st = kora::net::configure_bond(aggr.szName, aggr.iMode); !st.ok())
		return st;
	for (int i = 0; i < aggr.nSlave; ++i)
		if (Status st = kora::net::configure_slave(aggr.rgszSlave[i], true, aggr.szName, saved); !st.ok())
			return st;
	return Status::Ok();
}

// The change itself: for a request of mode 0 the dissolve of the request; else the
// dissolve of the running bond (when one runs) and the create of the request. Every
// file it changes is in `saved` first (see change_files).
Status apply_change(const KORALINKAGGR &request, const KORALINKAGGR *running, SavedCopies *saved) {
	bool creating = request.iMode != KORA_BOND_MODE_NONE;
	Status st = save_touched_files(request, running, saved);
	if (st.ok() && creating && running != nullptr)
		st = dissolve(*running, saved);
	if (st.ok())
		st = creating ? create(request, saved) : dissolve(request, saved);
	return st;
}

// The copies a successful change no longer needs: the slaves' after a create (they
// stay after a dissolve), and the bond's own file's.
void discard_copies(const KORALINKAGGR &request, SavedCopies *saved) {
	if (request.iMode != KORA_BOND_MODE_NONE)
		for (int i = 0; i < request.nSlave; ++i)
			unlink((kora::net::interface_file(request.rgszSlave[i]) + ".saved").c_str());
	saved->discard(kora::net::interface_file(request.szName));
}

// The change with one set of copies covering it all: any failure, of a copy and
// out of memory too, puts every file back as it was before the change.
Status change_files(const KORALINKAGGR &request, const KORALINKAGGR *running) {
	SavedCopies saved;
	Status st = kora::guarded([&] { return apply_change(request, running, &saved); });
	if (!st.ok()) {
		saved.restore_all();
		return st;
	}
	(void)kora::guarded([&] {
		discard_copies(request, &saved);
		return Status::Ok();
	});
	return Status::Ok();
}

// Steps 5 to 7: network stopped, the change, network started (both whatever the
// change gave; their exit statuses are not looked at). Both command lines are made
// first, so that nothing between the stop and the start can fail to start it.
Status change_bond(const KORALINKAGGR &request, const KORALINKAGGR *running) {
	const std::string stop = "/etc/rc.network stop > /dev/null 2>&1";
	const std::string start = "/etc/rc.network start > /dev/null 2>&1";
	(void)kora::net::run_shell(stop);
	Status st = change_files(request, running);
	(void)kora::net::run_shell(start);
	return st;
}

// The request checked whole against the bond that runs, then put in place. Changes
// take turns, from reading the bond as it runs until the network runs again: two
// changes interleaved would rewrite the files while the other one's network is up,
// and each would put back copies the other had replaced.
Status set_bond(const KORALINKAGGR &wanted) {
	kora::SettingsLock lock;
	if (Status st = lock.take(kora::net::kInterfaceFilesDir); !st.ok())
		return st;
	KORALINKAGGR running;
	memset(&running, 0, sizeof(running));
	bool read = KORANetLinkAggrGet(wanted.szName, &running) == 0;
	if (read && memcmp(&running, &wanted, sizeof(running)) == 0)
		return Status::Ok();
	// A bond that runs without slaves has nothing to dissolve.
	bool dissolve_running = read && running.nSlave > 0;
	KORALINKAGGR request = wanted;
	if (request.iMode == KORA_BOND_MODE_NONE && request.nSlave == 0)
		fill_running_slaves(&request);
	bool valid = request.iMode == KORA_BOND_MODE_NONE ? can_dissolve(request) : can_create(request);
	if (!valid || (dissolve_running && !can_dissolve(running)))
		return Status::Fail(KLIB_ERR_BAD_PARAMETER);
	return change_bond(request, dissolve_running ? &running : nullptr);
}

}  // namespace

extern "C" KORA_EXPORT int KORANetLinkAggrSet(const KORALINKAGGR *pAggr) {
	if (pAggr == nullptr || pAggr->szName[0] == '\0' || pAggr->iMode < KORA_BOND_MODE_NONE ||
	    pAggr->iMode > KORA_BOND_MODE_ACTIVE_BACKUP || !kora::net::bond_name_fits(pAggr->szName))
		return KORA_FAIL(Status::Fail(KLIB_ERR_BAD_PARAMETER));
	if (Status st = kora::guarded([&] { return set_bond(*pAggr); }); !st.ok())
		return KORA_FAIL(st);
	return 0;
}
