#!/bin/bash
# A Debian symbols file made from one build of libkora.so holds for another build
# of the same sources with other compiler flags (-O2 and -O3): dpkg-gensymbols
# makes it from REFERENCE and checks OTHER against it at its strictest level (no
# symbol new, none gone). Reads the libraries only; writes in a temporary directory.
#   symbols_stable.sh REFERENCE_LIBRARY OTHER_LIBRARY
set -u
reference=$(realpath "$1") other=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/host_check.sh
source "$here/../support/host_check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

make_symbols() {
	dpkg-gensymbols -q -v1.0.0 -plibkora1 -e"$reference" -O"$work/symbols"
}
other_matches() {
	dpkg-gensymbols -v1.0.0 -plibkora1 -e"$other" -I"$work/symbols" -c4 -O"$work/other"
}

check "a symbols file made from $1" make_symbols
check "$2 matches it (dpkg-gensymbols -c4)" other_matches
finish_checks
