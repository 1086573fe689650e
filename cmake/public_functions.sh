#!/bin/bash
# Prints the name of every function the public headers (INCLUDE_DIR/kora/*.h)
# declare, one a line, sorted: libkora's C interface as C callers see it. The
# headers are read through the C compiler's preprocessor (C99, as a C program
# includes them); declarations from other headers (the C library's) are left out,
# and so are typedefs and the bodies of structs, unions and enums.
#   public_functions.sh CC INCLUDE_DIR
set -euo pipefail
cc=$1 include=$2
headers=("$include"/kora/*.h)
[ -e "${headers[0]}" ] || { echo "public_functions.sh: no header in $include/kora" >&2; exit 1; }
for h in "${headers[@]}"; do
	printf '#include <kora/%s>\n' "${h##*/}"
done |
	"$cc" -E -x c -std=c99 -I "$include" - |
	perl -e '
		my ($dir, $ours, $text) = (shift, 0, "");
		while (<STDIN>) {
			# "# LINE "FILE" FLAGS": the lines that follow come from FILE.
			if (/^# \d+ "([^"]*)"/) { $ours = index($1, "$dir/kora/") == 0; next; }
			$text .= $_ if $ours;
		}
		1 while $text =~ s/\{[^{}]*\}//g;
		for my $declaration (split /;/, $text) {
			next if $declaration =~ /^\s*typedef\b/;
			print "$1\n" if $declaration =~ /\b([A-Za-z_]\w*)\s*\(/;
		}' "$include" |
	LC_ALL=C sort -u
