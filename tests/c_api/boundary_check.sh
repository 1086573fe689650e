#!/bin/bash
# No exception can leave libkora.so through an exported function. Read from the
# built library's machine code (objdump): every function of the public headers
# reaches a throw (operator new but its nothrow form, __cxa_throw, std::__throw_*)
# only through a function that catches (the one boundary, sdk/core/boundary.hpp:
# guarded() and c_boundary() catch everything). Direct calls only: a call through
# a pointer is not followed, and a function that catches counts as catching all
# its calls. Prints, for a function that fails, one way an exception leaves.
#   boundary_check.sh LIBRARY CC INCLUDE_DIR
set -u
library=$1 cc=$2 include=$3
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../support/host_check.sh
source "$here/../support/host_check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/../../cmake/public_functions.sh" "$cc" "$include" > "$work/exported"
objdump -d --no-show-raw-insn "$library" > "$work/code"
nm -S --defined-only "$library" > "$work/symbols"

# Prints "F -> G -> ... -> THROW" for each exported function from which a throw is
# reached without passing a function that catches. Each instruction belongs to the
# function whose symbol (start and size) covers it; code that none covers is a
# function of its own. A function and its cold part (split off by the optimizer)
# are one.
leaks() {
	perl -e '
		my ($exported, $code, $symbols) = @ARGV;
		open my $e, "<", $exported or die "$exported: $!"; my @exported = map { chomp; $_ } <$e>;
		open my $y, "<", $symbols or die "$symbols: $!";
		my @ranges;  # [start, end, name], by start
		while (<$y>) {
			next unless /^([0-9a-f]+) ([0-9a-f]+) [TtWw] (\S+)$/;
			my ($start, $size, $name) = (hex($1), hex($2), $3);
			$name =~ s/\.cold$//;
			push @ranges, [$start, $start + $size, $name] if $size > 0;
		}
		@ranges = sort { $a->[0] <=> $b->[0] } @ranges;
		sub owner {  # the function an address lies in
			my ($at) = @_;
			my ($lo, $hi) = (0, $#ranges);
			while ($lo <= $hi) {
				my $mid = int(($lo + $hi) / 2);
				if ($ranges[$mid][0] > $at) { $hi = $mid - 1; } else { $lo = $mid + 1; }
			}
			return "code after " . ($hi >= 0 ? $ranges[$hi][2] : "the start") if $hi < 0 || $at >= $ranges[$hi][1];
			return $ranges[$hi][2];
		}
		open my $c, "<", $code or die "$code: $!";
		my (%calls, %catches, %throws);
		while (<$c>) {
			next unless /^\s+([0-9a-f]+):\t(?:call|jmp)\s+([0-9a-f]+) <([^>]+)>/;
			my ($f, $target, $to) = (owner(hex($1)), hex($2), $3);
			# A call through the procedure linkage table names its function.
			if ($to =~ s/\@plt$//) { $to =~ s/\.cold$//; } else { $to = owner($target); }
			next if $to eq $f;
			if ($to eq "__cxa_begin_catch") { $catches{$f} = 1; }
			elsif ($to =~ /^(_Zn[wa]|__cxa_throw$|__cxa_rethrow$|_ZSt\d+__throw_)/ && $to !~ /nothrow_t/) {
				$throws{$f} = $to;
			}
			else { $calls{$f}{$to} = 1; }
		}
		for my $start (@exported) {
			my %seen = ($start => 1); my @paths = ([$start]);
			while (my $path = shift @paths) {
				my $g = $path->[-1];
				next if $catches{$g};
				if ($throws{$g}) { print join(" -> ", @$path, $throws{$g}), "\n"; last; }
				push @paths, map { [@$path, $_] } grep { !$seen{$_}++ } sort keys %{$calls{$g}};
			}
		}' "$work/exported" "$work/code" "$work/symbols" | c++filt > "$work/leaks"
	sed 's/^/  /' "$work/leaks"
	! [ -s "$work/leaks" ]
}

check "the library's code is read" test -s "$work/code"
check "no exception leaves an exported function" leaks
finish_checks
