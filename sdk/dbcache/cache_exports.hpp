// cache_exports.hpp - a cache declared once (CacheKind: its CacheSpec, the fields of
// its C handle, what its existence test and delete read) and the work of the
// exported functions every cache has: open, open-default, close, check-and-rebuild,
// exists and delete. Each exported function of a cache is one call into these.
//
// The error state names the exported function the caller called: the frame records
// a failure, and prefixes the messages it logs for a cache, with the file and line
// of its call (`where`, taken where the exported function calls in).
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <source_location>
#include <string_view>

#include "bdb/bdb_internal.hpp"
#include "core/boundary.hpp"
#include "core/status.hpp"
#include "dbcache/dbcache_internal.hpp"

namespace kora::dbcache {

// One cache as its exported functions see it. Everything but `spec` and `layout`
// is what the caches differ in.
template <typename Handle, size_t N>
struct CacheKind {
	const CacheSpec &spec;           // files, text files, orders, builder, stamps
	HandleLayout<Handle, N> layout;  // the C handle's fields, in the spec's file order
	size_t name_file;                // the file the existence test looks a name up in
	int not_found;                   // the code of a name the cache does not hold
	// The name a stored value holds, copied with its NUL into out (cb_out > 0 bytes):
	// 1; 0 with *status Ok when it does not fit; 0 with the failure in *status.
	int (*copy_name)(std::string_view value, char *out, int cb_out, Status *status) noexcept;
	bool refuse_negative_out;        // the existence test refuses cbOut < 0 (else: 0, nothing recorded)
	// Whether the delete takes a name (with its length, -1 when not given).
	bool (*delete_accepts)(const char *name, int cb_name) noexcept;
	// Removes a name from a handle that verify_current found current.
	Status (*remove)(const Handle &handle, const char *name, int cb_name);
	// Message names of a failed check (nullptr: none logged): "<rebuild> failed,
	// koraerr=0x%04X" when the rebuild failed, "<reopen>() Error, KLIBError=(0x%04X)"
	// when the reopen did.
	const char *rebuild_failure;
	const char *reopen_failure;
	// A failed open for want of memory logs "errno=%d/%m, malloc failed".
	bool log_open_out_of_memory;
};

// ---- What the functions below share (cache_exports.cpp) ------------------------------

// Records `status` with the call's file and line; gives -1.
int record_at(const Status &status, const std::source_location &where) noexcept;
// "errno=%d/%m, malloc failed" with the "file:line " prefix of the call.
void log_out_of_memory(const Status &status, const std::source_location &where) noexcept;
// The messages of a failed check (see CacheKind).
void log_check_failure(const char *rebuild_failure, const char *reopen_failure, CheckStep step,
                       const Status &status, const std::source_location &where) noexcept;
// The name file's entry of `name` (cb_name bytes and its NUL): 1 and the stored name
// in szOut, or 0 with the code in *status (not_found for an absent name).
int find_name(KORABDB *names, const char *name, int cb_name, char *szOut, int cbOut, int not_found,
              int (*copy_name)(std::string_view, char *, int, Status *) noexcept, Status *status) noexcept;

// ---- Handles --------------------------------------------------------------------------

template <typename Handle, size_t N>
void close_handle(const CacheKind<Handle, N> &kind, Handle *handle) noexcept {
	if (handle == nullptr)
		return;
	CacheSet set(N);
	for (size_t i = 0; i < N; ++i)
		set.at(i) = handle->*kind.layout.fields[i];
	set.close();
	std::free(handle);
}

// A new heap handle holding the files of `set`; nullptr (the set closed) when it
// cannot be allocated.
template <typename Handle, size_t N>
Handle *adopt_handle(const CacheKind<Handle, N> &kind, CacheSet *set) noexcept {
	auto *handle = static_cast<Handle *>(std::calloc(1, sizeof(Handle)));
	if (handle == nullptr) {
		set->close();
		return nullptr;
	}
	kind.layout.adopt(handle, set);
	return handle;
}

// Closes the files of `mask` the handle holds and leaves NULL in their place; the
// handle itself stays.
template <typename Handle, size_t N>
void close_files(const CacheKind<Handle, N> &kind, Handle *handle, FileMask mask) noexcept {
	for (size_t i = 0; i < N; ++i) {
		KORABDB *&file = handle->*kind.layout.fields[i];
		if ((mask & file_bit(i)) != 0 && file != nullptr) {
			(void)bdb::close_file(file);  // logs its own failure; nothing to undo
			file = nullptr;
		}
	}
}

// Moves every file `from` holds into `into` (closing what `into` held in those
// places) and frees `from`.
template <typename Handle, size_t N>
void merge_handle(const CacheKind<Handle, N> &kind, Handle *from, Handle *into) noexcept {
	for (size_t i = 0; i < N; ++i) {
		KORABDB *&source = from->*kind.layout.fields[i];
		if (source == nullptr)
			continue;
		close_files(kind, into, file_bit(i));
		into->*kind.layout.fields[i] = source;
		source = nullptr;
	}
	std::free(from);
}

// True when the handle holds every file of the cache.
template <typename Handle, size_t N>
bool complete(const CacheKind<Handle, N> &kind, const Handle *handle) noexcept {
	if (handle == nullptr)
		return false;
	for (size_t i = 0; i < N; ++i)
		if (handle->*kind.layout.fields[i] == nullptr)
			return false;
	return true;
}

// ---- The internal operations (Status, nothing recorded) ---------------------------------

// Opens the cache at `prefix` into *out (the handle it held is closed on success):
// *result 1 built, 0 opened.
template <typename Handle, size_t N>
Status open_into(const CacheKind<Handle, N> &kind, const char *prefix, Handle **out, int *result,
                 FileMask mask = kAllFiles) {
	CacheSet set;
	bool built = false;
	if (Status st = open_cache(kind.spec, prefix, &set, &built, mask); !st.ok())
		return st;
	Handle *handle = adopt_handle(kind, &set);
	if (handle == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	close_handle(kind, *out);
	*out = handle;
	*result = built ? 1 : 0;
	return Status::Ok();
}

// The freshness check of *handle: a rebuilt or reopened handle replaces it (*result 1).
// With `opened`, *handle was opened a moment ago (see JustOpened).
template <typename Handle, size_t N>
Status check_into(const CacheKind<Handle, N> &kind, Handle **handle, int *result, CheckStep *failed_step,
                  const JustOpened *opened = nullptr) {
	CheckResult check;
	Status st = check_and_rebuild(kind.spec, kind.layout.view(**handle), &check, opened);
	*failed_step = check.failed_step;
	if (!st.ok())
		return st;
	*result = 0;
	if (!check.renewed)
		return Status::Ok();
	Handle *renewed = adopt_handle(kind, &check.reopened);
	if (renewed == nullptr)
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	close_handle(kind, *handle);
	*handle = renewed;
	*result = 1;
	return Status::Ok();
}

// The live cache opened and, when it was not built just now, checked; the check's
// failure is logged only: the handle stays usable for reading, and every writer
// verifies the cache again before it changes anything. With a mask, only those files
// (a reader's), the others NULL. `texts`: the text files' identities the caller
// stat'ed before (see JustOpened), or none.
template <typename Handle, size_t N>
Status open_default(const CacheKind<Handle, N> &kind, Handle **out,
                    const std::source_location &where = std::source_location::current(), FileMask mask = kAllFiles,
                    const JustOpened &texts = JustOpened{}) {
	Handle *handle = nullptr;
	int opened = 0;
	if (Status st = open_into(kind, kind.spec.live_prefix, &handle, &opened, mask); !st.ok())
		return st;
	if (opened == 0) {
		CheckStep failed = CheckStep::kCheck;
		Status st = guarded([&] { return check_into(kind, &handle, &opened, &failed, &texts); });
		if (!st.ok())
			log_check_failure(kind.rebuild_failure, kind.reopen_failure, failed, st, where);
	}
	*out = handle;
	return Status::Ok();
}

// ---- The exported functions' work (records at `where`) -----------------------------------

// KORA...DBOpenFile: 1 built, 0 opened, -1.
template <typename Handle, size_t N>
int export_open(const CacheKind<Handle, N> &kind, Handle **out, const char *prefix,
                const std::source_location &where = std::source_location::current()) noexcept {
	if (out == nullptr || prefix == nullptr)
		return record_at(Status::Fail(KLIB_ERR_BAD_PARAMETER), where);
	int result = 0;
	Status st = guarded([&] { return open_into(kind, prefix, out, &result); });
	if (st.ok())
		return result;
	if (st.code() == KLIB_ERR_OUT_OF_MEMORY && kind.log_open_out_of_memory)
		log_out_of_memory(st, where);
	return record_at(st, where);
}

// KORA...DBOpenDefault: the checked live cache, or NULL.
template <typename Handle, size_t N>
Handle *export_open_default(const CacheKind<Handle, N> &kind,
                            const std::source_location &where = std::source_location::current()) noexcept {
	Handle *handle = nullptr;
	Status st = guarded([&] { return open_default(kind, &handle, where); });
	if (!st.ok())
		(void)record_at(st, where);
	return handle;
}

// KORA...DBCheckAndRebuild: 1 renewed, 0 current, -1.
template <typename Handle, size_t N>
int export_check(const CacheKind<Handle, N> &kind, Handle **handle,
                 const std::source_location &where = std::source_location::current()) noexcept {
	if (handle == nullptr || !complete(kind, *handle))
		return record_at(Status::Fail(KLIB_ERR_BAD_PARAMETER), where);
	int result = 0;
	CheckStep failed = CheckStep::kCheck;
	Status st = guarded([&] { return check_into(kind, handle, &result, &failed); });
	if (st.ok())
		return result;
	log_check_failure(kind.rebuild_failure, kind.reopen_failure, failed, st, where);
	return record_at(st, where);
}

// KORA...DBCheckExists: 1 and the stored name in szOut, or 0 (the code recorded).
template <typename Handle, size_t N>
int export_exists(const CacheKind<Handle, N> &kind, Handle *handle, const char *szUpperName, int cbName,
                  char *szOut, int cbOut,
                  const std::source_location &where = std::source_location::current()) noexcept {
	if (handle == nullptr || handle->*kind.layout.fields[kind.name_file] == nullptr || szUpperName == nullptr ||
	    cbName < 0 || (kind.refuse_negative_out && cbOut < 0) || (cbOut != 0 && szOut == nullptr)) {
		(void)record_at(Status::Fail(KLIB_ERR_BAD_PARAMETER), where);
		return 0;
	}
	Status st;
	int found = find_name(handle->*kind.layout.fields[kind.name_file], szUpperName, cbName, szOut, cbOut,
	                      kind.not_found, kind.copy_name, &st);
	if (!st.ok())
		(void)record_at(st, where);
	return found;
}

// KORA...DBDelete: 0, -1. The handle must mirror the text files (verify_current).
template <typename Handle, size_t N>
int export_delete(const CacheKind<Handle, N> &kind, Handle *handle, const char *name, int cb_name,
                  const std::source_location &where = std::source_location::current()) noexcept {
	if (handle == nullptr || name == nullptr || !kind.delete_accepts(name, cb_name))
		return record_at(Status::Fail(KLIB_ERR_BAD_PARAMETER), where);
	Status st = guarded([&] {
		Status verified = verify_current(kind.spec, kind.layout.view(*handle));
		return verified.ok() ? kind.remove(*handle, name, cb_name) : verified;
	});
	return st.ok() ? 0 : record_at(st, where);
}

}  // namespace kora::dbcache
