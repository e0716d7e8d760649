#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a command with the sanitizers' reports written to files in REPORT_DIR
# instead of to the standard error of whichever process found them, and
# fails when any report was written. So a program a test starts and whose
# standard error it does not read (the launcher in an end-to-end test) fails
# the test all the same; the reports are printed.
#
#   scripts/run-without-sanitizer-reports.sh REPORT_DIR -- COMMAND [ARGS...]
#
# Exit status: COMMAND's, or 1 when COMMAND succeeded but a report was written.
set -uo pipefail

if [ $# -lt 3 ] || [ "$2" != -- ]; then
    echo "usage: $0 REPORT_DIR -- COMMAND [ARGS...]" >&2
    exit 2
fi
dir=$1
shift 2
rm -rf "$dir" && mkdir -p "$dir" && dir=$(cd "$dir" && pwd) || exit 2

# Each process writes its own file, REPORT_DIR/report.<pid>.
for var in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    export "$var=${!var:+${!var}:}log_path=$dir/report"
done

"$@"
status=$?

shopt -s nullglob
reports=("$dir"/report.*)
if [ ${#reports[@]} -gt 0 ]; then
    for report in "${reports[@]}"; do
        echo "=== sanitizer report: $report"
        cat "$report"
    done
    echo "${#reports[@]} sanitizer report(s) written in $dir" >&2
    [ "$status" -ne 0 ] || status=1
fi
exit "$status"
