#!/bin/bash
# Every public header compiles by itself, first and alone in a file, as C (C99) and
# as C++ (C++20), with -pedantic and every warning an error: a program may include
# any one of them, in either language, under the strictest flags it likes.
# Nothing is written (-fsyntax-only).
#   headers_alone.sh CC CXX INCLUDE_DIR
set -u
cc=$1 cxx=$2 include=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/host_check.sh
source "$here/../support/host_check.sh"

compiles_as_c() {  # compiles_as_c HEADER
	printf '#include <kora/%s>\n' "$1" |
		"$cc" -x c -std=c99 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$include" -
}
compiles_as_cxx() {  # compiles_as_cxx HEADER
	printf '#include <kora/%s>\n' "$1" |
		"$cxx" -x c++ -std=c++20 -pedantic -Wall -Wextra -Werror -fsyntax-only -I "$include" -
}

headers=$(cd "$include/kora" && ls -- *.h)
check "public headers found" test -n "$headers"
for h in $headers; do
	check "kora/$h alone as C99" compiles_as_c "$h"
	check "kora/$h alone as C++20" compiles_as_cxx "$h"
done
finish_checks
