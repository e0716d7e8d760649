#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (fuzz/) with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, and runs each for FUZZ_SECONDS
# seconds (default 60) from its seed corpus fuzz/corpus/<target>/. Fails on any
# crash, sanitizer report, leak, time-out or broken property, and prints each
# target's executions. Inputs found on the way collect in build-fuzz/corpus/,
# a failing input lands in build-fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
build=build-fuzz
# Each target with the longest input worth trying on it.
targets=(request:1024 settings:4096 statusline:256 logline:1024 frame:512)

names=()
for entry in "${targets[@]}"; do names+=("fuzz_${entry%%:*}"); done
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLAUNCHER_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${names[@]}"

symbolizer=$(command -v llvm-symbolizer llvm-symbolizer-14 | head -n 1 || true)
[ -z "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH="$symbolizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1

status=0
summary=()
for entry in "${targets[@]}"; do
    target=${entry%%:*}
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target
    log=$build/fuzz-$target.log
    mkdir -p "$corpus" "$artifacts"
    options=(-max_total_time="$seconds" -max_len="${entry#*:}" -timeout=10 -rss_limit_mb=2048
             -print_final_stats=1 -artifact_prefix="$artifacts/")
    [ ! -f "fuzz/$target.dict" ] || options+=(-dict="fuzz/$target.dict")
    lsan=""
    [ ! -f "fuzz/$target.lsan.supp" ] || lsan="suppressions=$PWD/fuzz/$target.lsan.supp:print_suppressions=0"

    echo "fuzz_$target: ${seconds} s"
    # New inputs go to the first folder; the seeds in the tree stay as they are.
    if LSAN_OPTIONS=$lsan timeout -k 10 $((seconds + 300)) \
        "$build/fuzz/fuzz_$target" "${options[@]}" "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        result=passed
    else
        result="FAILED (exit status $?)"
        status=1
        grep -v '^INFO:\|^#[0-9]' "$log" | tail -n 60 || true
        ls "$artifacts"/* 2>/dev/null || true
    fi
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    summary+=("$(printf 'fuzz_%-11s %-10s %12s executions in %s s' "$target" "$result" "${executions:-?}" "$seconds")")
done

printf '%s\n' "${summary[@]}"
exit $status
