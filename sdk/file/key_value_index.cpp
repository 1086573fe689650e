// key_value_index.cpp - a settings file read once into the answers of its key
// lookups (see key_value_index.hpp); the key lines are parsed by the key reader's
// own parser, so every answer is the reader's.
#include "file/key_value_index.hpp"

#include <cstring>
#include <new>

#include "file/file_internal.hpp"

namespace kora::file {

Status KeyValueIndex::load(const char *path) noexcept {
	first_.clear();
	UniqueFile in;
	if (Status st = open_for_reading(path, in); !st.ok())
		return st;
	LineReader line;
	try {
		while (line.next(in.get())) {
			const char *key = nullptr;
			const char *value = nullptr;
			if (!parse_key_line(line.data(), &key, &value))
				continue;
			std::optional<std::string> stored;
			if (value != nullptr)
				stored.emplace(value);
			first_.try_emplace(key, std::move(stored));  // a later key line never decides
		}
	} catch (const std::bad_alloc &) {
		first_.clear();
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	Status st = line.status(in.get(), KLIB_ERR_READ, path);
	if (!st.ok())
		first_.clear();
	return st;
}

Status KeyValueIndex::get(const char *key, char *buf, int size, int *result) const noexcept {
	*result = 0;
	std::unordered_map<std::string, std::optional<std::string>>::const_iterator it;
	try {
		it = first_.find(key);
	} catch (const std::bad_alloc &) {
		return Status::Fail(KLIB_ERR_OUT_OF_MEMORY, ENOMEM);
	}
	if (it == first_.end() || !it->second)
		return Status::Ok();
	const std::string &value = *it->second;
	long need = static_cast<long>(value.size()) + 1;
	if (buf != nullptr && need > size)
		return Status::Fail(KLIB_ERR_BUFFER_TOO_SMALL);
	if (buf != nullptr)
		std::memcpy(buf, value.c_str(), static_cast<size_t>(need));
	*result = static_cast<int>(need);
	return Status::Ok();
}

}  // namespace kora::file
