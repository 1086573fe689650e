// userset_internal.hpp - what the user setter's files share: the steps the setter
// and the password setter call each other through.
#pragma once

#include "core/status.hpp"
#include "kora/user.h"

namespace kora::userset {

// The precomputed hashes of one call of KORAUserSetPasswd, n entries each.
struct PasswdArrays {
	KORAUSER *const *users;
	const char *const *hashes;  // account password hashes (the shadow field)
	const char *const *lm;      // LM hash texts
	const char *const *nt;      // NT hash texts
	int n;
};

// KORAUserSetPasswd's work under LOCK_PW exclusive: Ok when at least one entry was
// stored and the account files were written. A failure after the cache took a
// change marks it stale before the lock is released.
Status set_passwords(const PasswdArrays &arrays);

}  // namespace kora::userset
