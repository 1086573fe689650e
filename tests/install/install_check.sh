#!/bin/bash
# Installs a build into a fresh prefix and uses it as a program outside the tree
# would: the versioned library, the static one, every public header, kora.pc and
# the updater are there; a C program builds with `cc $(pkg-config --cflags --libs
# kora)` alone and runs, and so does one linked statically with `cc -static ...
# $(pkg-config --static --libs kora)`; no path of the source or build tree is in
# what was installed, nor (in an appliance build) a stand-in of the host platform.
# Runs on the host; everything it writes is in a temporary directory that it
# removes.
#   install_check.sh BUILD_DIR
set -u
build=$1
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
check "a C program builds with pkg-config alone" build_consumer
check "and runs" env LD_LIBRARY_PATH="$libdir" "$prefix/consumer"
check "libkora.a installed" test -f "$libdir/libkora.a"
check "a C program links statically with pkg-config --static alone" build_static_consumer
check "and runs" "$prefix/consumer-static"
check "no path of the source tree in the library and the updater" no_tree_path "$source_tree"
check "no path of the build tree in the library and the updater" no_tree_path "$build_tree"
if appliance_build; then
	check "no stand-in of the host platform in the appliance build" no_host_stand_in
fi

finish_checks
