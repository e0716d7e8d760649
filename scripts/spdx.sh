#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the project names its licence in an SPDX line at its
# top, after a shebang line if it has one.
#
#   scripts/spdx.sh check    lists the sources without the line and fails if
#                            there is one (the CTest test `spdx`)
#   scripts/spdx.sh add      adds the line to the sources without it
#
# Sources: C and C++ (// comment), shell, Python and CMake files and scripts
# with a shebang (# comment). Data, translations and pictures carry none;
# debian/ has its licence in debian/copyright.
set -euo pipefail
cd "$(dirname "$0")/.."

licence=MIT
mode=${1:-}
[ "$mode" = check ] || [ "$mode" = add ] || { echo "usage: scripts/spdx.sh check|add" >&2; exit 2; }

all_files() {
    git ls-files --cached --others --exclude-standard 2>/dev/null ||
        find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||'
}

sources() {
    local f
    all_files | grep -v -E '^(debian|dist)/' | while IFS= read -r f; do
        [ -f "$f" ] || continue
        case "$f" in
        *.c | *.cpp | *.h | *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) echo "$f" ;;
        *) [ "$(head -c 2 "$f" | tr -d '\0')" != '#!' ] || echo "$f" ;;
        esac
    done
}

line_for() {
    case "$1" in
    *.c | *.cpp | *.h) echo "// SPDX-License-Identifier: $licence" ;;
    *) echo "# SPDX-License-Identifier: $licence" ;;
    esac
}

status=0
while IFS= read -r f; do
    line=$(line_for "$f")
    # The line itself, as the first line or the one after a shebang.
    if head -n 2 "$f" | grep -qxF -- "$line"; then
        continue
    fi
    if [ "$mode" = check ]; then
        echo "no SPDX line: $f"
        status=1
        continue
    fi
    tmp=$(mktemp "$f.spdx.XXXXXX")
    if [ "$(head -c 2 "$f")" = '#!' ]; then
        { head -n 1 "$f"; echo "$line"; tail -n +2 "$f"; } >"$tmp"
    else
        { echo "$line"; cat "$f"; } >"$tmp"
    fi
    chmod --reference="$f" "$tmp"
    mv "$tmp" "$f"
    echo "added: $f"
done < <(sources)
exit "$status"
