#!/usr/bin/env bash
# Builds and runs every test three times: a RelWithDebInfo build in build/
# (g++), an AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
# (clang++, so both compilers build everything; the whole suite), and a
# ThreadSanitizer build in build-tsan/ (g++; the tests labelled "concurrency"). Fails on formatting drift, a failed test, a leak, a race or
# undefined behaviour. Then runs each libFuzzer target of fuzz/ briefly in
# build-fuzz/ (clang++). Ends with the line "N passed, N failed".
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/bootstrap.sh || exit 1

jobs=${JOBS:-$(nproc)}
total_passed=0
total_failed=0
status=0

check_format() {
    local files
    mapfile -t files < <(git ls-files -- '*.h' '*.cpp' '*.c' 2>/dev/null || find tessik platform tests bench examples -name '*.h' -o -name '*.cpp')
    if ((${#files[@]})) && ! clang-format --dry-run --Werror "${files[@]}"; then
        echo "test.sh: clang-format would change the files above"
        status=1
        total_failed=$((total_failed + 1))
    fi
}

# configure_and_build <dir> <extra cmake args...>. Warnings are errors where
# CMakeLists.txt says (TESSIK_WERROR follows $CI).
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
        cmake --build "$dir" -j "$jobs"
}

# configure_sanitized <dir> <sanitizers> <extra cmake args...>: a build whose
# code and links all carry -fsanitize=<sanitizers>.
configure_sanitized() {
    local dir=$1 sanitizers=$2
    shift 2
    local flags="-fsanitize=$sanitizers $sanitizer_flags"
    configure_and_build "$dir" "$@" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=${sanitizers#fuzzer-no-link,}" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=${sanitizers#fuzzer-no-link,}"
}

# run_suite <dir> <ctest args...>: runs ctest and adds its counts to the totals.
run_suite() {
    local dir=$1
    shift
    local log="$dir/ctest.log"
    (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 600 "$@") | tee "$log"
    local rc=${PIPESTATUS[0]}
    local line passed failed all
    line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1)
    if [[ -n $line ]]; then
        failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        all=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
        passed=$((all - failed))
        total_passed=$((total_passed + passed))
        total_failed=$((total_failed + failed))
    elif ((rc != 0)); then
        total_failed=$((total_failed + 1))
    fi
    ((rc == 0)) || status=1
}

check_format

sanitizer_flags="-fno-omit-frame-pointer -fno-sanitize-recover=all"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=0:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

echo "== build/ (RelWithDebInfo)"
if configure_and_build build; then
    run_suite build
else
    status=1
    total_failed=$((total_failed + 1))
fi

echo "== build-asan/ (clang++, AddressSanitizer + UndefinedBehaviorSanitizer)"
if configure_sanitized build-asan address,undefined -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang; then
    run_suite build-asan
else
    status=1
    total_failed=$((total_failed + 1))
fi

echo "== build-tsan/ (ThreadSanitizer, tests labelled concurrency)"
if configure_sanitized build-tsan thread -DTESSIK_BUILD_BENCHMARKS=OFF -DTESSIK_BUILD_EXAMPLES=OFF; then
    run_suite build-tsan -L concurrency
else
    status=1
    total_failed=$((total_failed + 1))
fi

# run_fuzzers: every fuzz/<name>.cpp, built with clang's libFuzzer (and ASan,
# UBSan) in build-fuzz/, runs for FUZZ_SECONDS (20) from its seed corpus
# fuzz/corpus/<name>/; each target counts as one test. Skipped without clang.
run_fuzzers() {
    if ! command -v clang++ >/dev/null; then
        echo "test.sh: no clang++, fuzz targets skipped"
        return
    fi
    if ! configure_sanitized build-fuzz fuzzer-no-link,address,undefined -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_COMPILER=clang -DTESSIK_BUILD_FUZZERS=ON -DTESSIK_BUILD_TESTS=OFF -DTESSIK_BUILD_BENCHMARKS=OFF \
        -DTESSIK_BUILD_EXAMPLES=OFF; then
        status=1
        total_failed=$((total_failed + 1))
        return
    fi
    local fuzzer name corpus
    for fuzzer in build-fuzz/fuzz/fuzz_*; do
        name=${fuzzer##*/fuzz_}
        corpus=build-fuzz/corpus/$name
        mkdir -p "$corpus"
        # Crash inputs go into build-fuzz/, never into the source tree.
        if "$fuzzer" -max_total_time="${FUZZ_SECONDS:-20}" -artifact_prefix=build-fuzz/ "$corpus" fuzz/corpus/"$name" \
            >"build-fuzz/$name.log" 2>&1; then
            echo "fuzz_$name: passed"
            total_passed=$((total_passed + 1))
        else
            tail -n 40 "build-fuzz/$name.log"
            echo "fuzz_$name: FAILED (build-fuzz/$name.log)"
            status=1
            total_failed=$((total_failed + 1))
        fi
    done
}

echo "== build-fuzz/ (clang++, libFuzzer targets)"
run_fuzzers

echo "$total_passed passed, $total_failed failed"
exit $status
