#!/bin/bash
# Writes libkora.so's linker version script to OUTPUT: what the library exports, and
# under which version node.
#   KORA_1        every function of the public headers (public_functions.sh), the C
#                 interface promised to every program;
#   KORA_PRIVATE  the internal helpers marked KORA_INTERNAL (sdk/core/export.hpp),
#                 for the update program only, promised to nobody else.
# Everything else is local: hidden helpers, the platform seam, and the instances of
# standard templates (std::) the library's code made.
#   version_script.sh CC INCLUDE_DIR OUTPUT
set -euo pipefail
cc=$1 include=$2 output=$3
here=$(cd "$(dirname "$0")" && pwd)
functions=$("$here/public_functions.sh" "$cc" "$include")
{
	echo "/* Generated from the public headers by cmake/version_script.sh: do not edit. */"
	echo "KORA_1 {"
	echo "  global:"
	printf '    %s;\n' $functions
	echo "  local:"
	echo "    *;"
	echo "};"
	echo ""
	echo "KORA_PRIVATE {"
	echo "  global:"
	echo "    extern \"C++\" {"
	echo "      kora::*;"
	echo "    };"
	echo "} KORA_1;"
} > "$output.new"
mv "$output.new" "$output"
