#!/bin/bash
# Installs a build into a fresh prefix and uses it as a program outside the tree
# would: the versioned library, the static one, every public header, kora.pc and
# the updater are there; a C program builds with `cc $(pkg-config --cflags --libs
# kora)` alone and runs, and so does one linked statically with `cc -static ...
# $(pkg-config --static --libs kora)`; no path of the source or build tree is in
# what was installed, nor (in an appliance build) a stand-in of the host platform;
# kora.pc requires the modules the public headers include (ICU), so their include
# path reaches the program. With a second build folder of the same tree (another
# path, another length), what it installs is byte for byte what the first installs.
# Runs on the host; everything it writes is in a temporary directory that it
# removes.
#   install_check.sh BUILD_DIR [OTHER_BUILD_DIR]
set -u
build=$1
other_build=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
source_tree=$(cd "$here/../.." && pwd)
headers=$source_tree/include/kora
build_tree=$(cd "$build" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
# shellcheck source=../support/host_check.sh
source "$here/../support/host_check.sh"

same_headers() {
	diff <(cd "$headers" && find . -name '*.h' | sort) \
	     <(cd "$prefix/include/kora" && find . -name '*.h' | sort)
}
soname_is_versioned() {
	local soname
	soname=$(readelf -d "$libdir/libkora.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
	[[ $soname =~ ^libkora\.so\.[0-9]+$ ]] && [ -e "$libdir/$soname" ] && [ -L "$libdir/libkora.so" ]
}
updater_finds_the_library() {  # its libraries listed by the loader, never run on the host
	local found
	found=$(LD_LIBRARY_PATH='' ldd "$prefix/bin/updater" | sed -n 's/.*libkora\.so\.[0-9]* => \([^ ]*\) .*/\1/p')
	[ -n "$found" ] && [ "$(realpath "$(dirname "$found")")" = "$(realpath "$libdir")" ]
}
private_dependencies_named() {  # what a static link of libkora needs
	local static
	static=$(pkg-config --static --libs kora) &&
	[[ $static == *-licuuc* && $static == *-lcrypt* && $static == *-lstdc++* ]]
}
header_modules_carried() {  # ICU as if installed elsewhere: its -I reaches kora's --cflags
	local stub=$prefix/icu-pc
	mkdir -p "$stub" "$prefix/icu-include" &&
	printf 'Name: icu-uc\nDescription: stand-in\nVersion: 1\nCflags: -I%s\nLibs: -licuuc\n' \
		"$prefix/icu-include" > "$stub/icu-uc.pc" &&
	[[ " $(PKG_CONFIG_PATH=$PKG_CONFIG_PATH:$stub pkg-config --cflags kora) " == *" -I$prefix/icu-include "* ]]
}
unicode_header_alone() {  # kora/unicode.h alone, with kora's flags alone
	printf '#include <kora/unicode.h>\nint main(void) { return 0; }\n' > "$prefix/unicode_only.c" &&
	# shellcheck disable=SC2046  # pkg-config's words are separate arguments
	cc -std=c11 -Wall -Werror -c -o "$prefix/unicode_only.o" "$prefix/unicode_only.c" $(pkg-config --cflags kora)
}
same_install_from() {  # same_install_from OTHER_BUILD: its install holds the same bytes
	local other=$prefix/other file
	cmake --install "$1" --prefix "$other" >/dev/null || return 1
	for file in bin/updater "$(realpath --relative-to="$prefix" "$libdir")/libkora.so.$version" \
		"$(realpath --relative-to="$prefix" "$libdir")/libkora.a"; do
		cmp "$prefix/$file" "$other/$file" || return 1
	done
}
build_consumer() {
	{
		for h in $(cd "$prefix/include" && find kora -name '*.h' | sort); do echo "#include <$h>"; done
		cat "$here/consumer_main.c"
	} > "$prefix/consumer.c"
	# shellcheck disable=SC2046  # pkg-config's words are separate arguments
	cc -std=c11 -Wall -Werror -o "$prefix/consumer" "$prefix/consumer.c" $(pkg-config --cflags --libs kora)
}
build_static_consumer() {  # the linker's output shown when it fails (it warns of getpwnam, dlopen)
	# shellcheck disable=SC2046  # pkg-config's words are separate arguments
	if ! cc -std=c11 -Wall -Werror -static -o "$prefix/consumer-static" "$prefix/consumer.c" \
		$(pkg-config --cflags --static --libs kora) > "$prefix/static-link.log" 2>&1; then
		cat "$prefix/static-link.log"
		return 1
	fi
	! ldd "$prefix/consumer-static" >/dev/null 2>&1  # no dynamic section
}
installed_binaries() {
	echo "$libdir/libkora.so" "$libdir/libkora.a" "$prefix/bin/updater"
}
no_tree_path() {  # no_tree_path TREE: none of the installed binaries names TREE/...
	# shellcheck disable=SC2046
	! strings $(installed_binaries) | grep -F "$1/"
}
appliance_build() {
	grep -q '^KORA_PLATFORM:STRING=appliance$' "$build_tree/CMakeCache.txt"
}
no_host_stand_in() {  # the host stand-ins keep their state under /sim
	! strings "$libdir/libkora.so" "$prefix/bin/updater" | grep -F '/sim/'
}

check "cmake --install to $prefix" cmake --install "$build" --prefix "$prefix"
pc=$(find "$prefix" -name kora.pc)
libdir=$(dirname "$(dirname "$pc")")
export PKG_CONFIG_PATH=$libdir/pkgconfig
check "kora.pc installed" test -n "$pc"
check "every public header under include/kora/" same_headers
check "libkora.so with a versioned soname" soname_is_versioned
check "updater installed, linked to the installed library" updater_finds_the_library
check "kora.pc names the private dependencies" private_dependencies_named
check "kora.pc requires ICU, whose include path its --cflags carry" header_modules_carried
check "a C program including kora/unicode.h alone compiles with them" unicode_header_alone
check "a C program builds with pkg-config alone" build_consumer
check "and runs" env LD_LIBRARY_PATH="$libdir" "$prefix/consumer"
check "libkora.a installed" test -f "$libdir/libkora.a"
check "a C program links statically with pkg-config --static alone" build_static_consumer
check "and runs" "$prefix/consumer-static"
check "no path of the source tree in the library and the updater" no_tree_path "$source_tree"
check "no path of the build tree in the library and the updater" no_tree_path "$build_tree"
if [ -n "$other_build" ]; then
	version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_tree/CMakeCache.txt")
	check "the same updater and library installed from $other_build" same_install_from "$other_build"
fi
if appliance_build; then
	check "no stand-in of the host platform in the appliance build" no_host_stand_in
fi

finish_checks
