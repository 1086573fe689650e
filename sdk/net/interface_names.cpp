// interface_names.cpp - reads the interface names of /proc/net/dev into the
// lister's process-wide name table.
#include "net/interface_names.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/fd.hpp"

namespace kora::net {

namespace {

InterfaceNames g_names;

// The line buffer of the file's lines (theirs are about 120 characters).
constexpr size_t kLineSize = 512;

// Reads the next line into `line` (without its LF); the rest of a line too long for
// it is dropped, so that it cannot pass for a line of its own. Read a character at a
// time: a NUL inside a line must not hide where the line ends. False at end of file
// or on error.
bool next_line(FILE *in, char (&line)[kLineSize]) {
	size_t length = 0;
	bool read = false;
	int c;
	while ((c = getc(in)) != EOF) {
		read = true;
		if (c == '\n')
			break;
		if (length < kLineSize - 1)
			line[length++] = static_cast<char>(c);
	}
	line[length] = '\0';
	return read;
}

// Adds the name of one interface line to the table when it names one.
void add_name(char *line, InterfaceNames *table) {
	char *colon = strchr(line, ':');
	if (colon == nullptr || table->count == KORA_NET_NAME_TABLE_SIZE)
		return;
	*colon = '\0';
	const char *name = line + strspn(line, " \t");
	size_t len = strlen(name);
	if (len == 0 || len >= KORA_NET_NAME_SIZE)
		return;
	memcpy(table->names[table->count], name, len + 1);
	++table->count;
}

}  // namespace

Status read_interface_names(const InterfaceNames **names) noexcept {
	return read_interface_names_from(kProcNetDev, names);
}

Status read_interface_names_from(const char *path, const InterfaceNames **names) noexcept {
	g_names.count = 0;
	UniqueFile in(robust_fopen(path, "r"));
	if (!in)
		return Status::FromErrno(KLIB_ERR_OPEN);
	char line[kLineSize];
	errno = 0;
	for (int header = 0; header < 2 && next_line(in.get(), line); ++header) {
	}
	while (next_line(in.get(), line))
		add_name(line, &g_names);
	if (ferror(in.get()))
		return Status::Fail(KLIB_ERR_READ, errno);
	*names = &g_names;
	return Status::Ok();
}

}  // namespace kora::net
