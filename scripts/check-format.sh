#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a C or C++ source of the project differs from clang-format's layout.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r file; do
    if ! clang-format --dry-run -Werror "$file" >/dev/null 2>&1; then
        echo "not formatted: $file"
        status=1
    fi
done < <(git ls-files '*.c' '*.cpp' '*.h' 2>/dev/null || find src i2cprobe sim tests -name '*.[ch]' -o -name '*.cpp')
exit $status
