#!/bin/bash
# What libkora.so exports, read from the built library with nm, against its public
# headers: every function they declare and nothing else under the version node
# KORA_1; under KORA_PRIVATE only the library's own internal helpers (kora::) for
# the update program; no other node, no symbol of the C++ standard library (std::),
# no platform seam, no weak or unique symbol (whose presence depends on what the
# compiler chose to inline). Reads files only, so it runs anywhere.
#   exports_check.sh LIBRARY CC INCLUDE_DIR
set -u
library=$1 cc=$2 include=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/host_check.sh
source "$here/../support/host_check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "TYPE NAME VERSION" of each symbol the library defines for others.
nm -D --defined-only "$library" |
	awk '{ split($3, part, "@@"); print $2, part[1], part[2] }' > "$work/exports"
"$here/../../cmake/public_functions.sh" "$cc" "$include" > "$work/declared"
awk '$1 != "A" && $3 == "KORA_1" { print $2 }' "$work/exports" | LC_ALL=C sort > "$work/public"
awk '$1 != "A" && $3 == "KORA_PRIVATE" { print $2 }' "$work/exports" | c++filt > "$work/private"

differs() {  # differs NAME FILE: prints FILE's lines prefixed with NAME; true when none
	sed "s/^/  $1: /" "$2"
	! [ -s "$2" ]
}
declared_are_exported() {
	LC_ALL=C comm -23 "$work/declared" "$work/public" > "$work/missing"
	differs "declared in a header, not exported" "$work/missing"
}
exported_are_declared() {
	LC_ALL=C comm -13 "$work/declared" "$work/public" > "$work/extra"
	differs "exported, in no header" "$work/extra"
}
public_are_functions() {
	awk '$3 == "KORA_1" && $1 != "T" { print $2 " (" $1 ")" }' "$work/exports" > "$work/odd"
	differs "not a function" "$work/odd"
}
only_two_nodes() {
	awk '$1 == "A" && $2 != "KORA_1" && $2 != "KORA_PRIVATE" { print "node " $2 }
	     $1 != "A" && $3 != "KORA_1" && $3 != "KORA_PRIVATE" { print $2 "@@" $3 }' \
		"$work/exports" > "$work/other"
	differs "outside KORA_1 and KORA_PRIVATE" "$work/other"
}
private_are_internal_helpers() {
	grep -v '^kora::' "$work/private" > "$work/foreign"
	differs "private, not kora::" "$work/foreign"
}
no_standard_library_symbol() {  # named std::..., after a return type or "typeinfo for" ...
	awk '$1 != "A" { print $2 }' "$work/exports" | c++filt |
		grep -E '^([a-zA-Z ]+ for )?([^<(]* )?std::' > "$work/std"
	differs "of the standard library" "$work/std"
}
no_platform_seam() {
	grep -E '^KORAPlatform' "$work/public" "$work/private" > "$work/platform"
	differs "the platform seam" "$work/platform"
}
no_weak_symbol() {
	awk '$1 ~ /^[WVu]$/ { print $2 " (" $1 ")" }' "$work/exports" > "$work/weak"
	differs "weak or unique" "$work/weak"
}

check "the library exports functions" test -s "$work/public"
check "the headers declare functions" test -s "$work/declared"
check "every function of the headers is exported under KORA_1" declared_are_exported
check "every symbol under KORA_1 is a function of the headers" exported_are_declared
check "KORA_1 holds functions only" public_are_functions
check "no symbol outside the nodes KORA_1 and KORA_PRIVATE" only_two_nodes
check "KORA_PRIVATE holds the library's own helpers (kora::) only" private_are_internal_helpers
check "no symbol of the C++ standard library" no_standard_library_symbol
check "the platform seam is not exported" no_platform_seam
check "no weak or unique symbol" no_weak_symbol
finish_checks
