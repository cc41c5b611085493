#!/usr/bin/env bash
# Installs what is missing, checks the house format, builds, and runs every test: the
# plain build (with the real window under Xvfb), the same tests under AddressSanitizer
# and UndefinedBehaviorSanitizer, the runner's threads under ThreadSanitizer, and a
# bounded fuzzing run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh test

echo "== formatting"
# The whole tree keeps the house format, so that diffs show changes, not reflowing.
find src tests bench fuzz -path tests/fixtures -prune -o \( -name '*.cpp' -o -name '*.h' \) -print |
  sort | xargs clang-format --dry-run --Werror

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
passed=0
failed=0
# Runs ctest on a build folder and adds its counts to the totals.
run_ctest() {
  local log
  log=$(mktemp)
  local rc=0
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log" || rc=$?
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
  bad=$(sed -E 's/.*passed, ([0-9]+) tests failed.*/\1/' <<<"$line")
  rm -f "$log"
  passed=$((passed + ${total:-0} - ${bad:-0}))
  failed=$((failed + ${bad:-0}))
  [ "$rc" -eq 0 ] && [ -n "$line" ] || { echo "ctest failed in $dir"; echo "tests: $passed passed, $((failed > 0 ? failed : 1)) failed"; exit 1; }
}

# The plain, the ASan/UBSan and the fuzz builds are compiled with clang, which takes less
# compiler time than g++ for our code (a third less with the sanitizers), and brings its
# own sanitizer runtimes (libclang-rt). The ThreadSanitizer build stays with g++: clang
# 14's runtime aborts in the child that QProcess starts.
clang=(-DCMAKE_CXX_COMPILER=clang++)
# No debugger reads these builds: line tables (-g1) are enough for the sanitizers'
# reports and cost far less to compile and link than full debug information.
plain_flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG")
# Every build here starts from nothing, so each target is compiled in batches of files
# (a unity build): the Qt and GoogleTest headers are then parsed once per batch, which
# halves the compiler's time.
unity=(-DBW_UNITY=ON)
# The test programs' own code is compiled without optimization: a third of the compile
# time, and their bodies do little work of their own (the libraries under test keep -O2).
tests_o0=(-DBW_TEST_OPTIMIZE=-O0)

echo "== build and test"
cmake -S . -B build -G Ninja "${clang[@]}" "${plain_flags[@]}" "${unity[@]}" "${tests_o0[@]}" >/dev/null
cmake --build build -j "$jobs"
run_ctest build

# The sanitizer builds run our code paths, not the same peer tools again: suites of peer
# checks and of archives of gigabytes are left out, and BW_SKIP_PEERS skips the peer part
# of the other tests (tests/support/peer_checks.h).
export BW_SKIP_PEERS=1

# The fuzzing run takes one core for a minute or more; it runs beside the sanitizer
# builds, which leave no core idle, rather than alone with the other core idle. Its
# effort is a count of inputs, not a time, so that a busy machine does not shorten it.
fuzz_pid=""
fuzz_log=$(mktemp)
# Its own process group, so that a failure elsewhere ends the fuzzer with its script.
trap '[ -z "$fuzz_pid" ] || kill -- "-$fuzz_pid" 2>/dev/null; rm -f "$fuzz_log"' EXIT
trap 'exit 130' INT TERM
if [ -f fuzz/CMakeLists.txt ]; then
  echo "== fuzz (in the background of the sanitizer builds)"
  cmake -S . -B build-fuzz -G Ninja "${clang[@]}" "${plain_flags[@]}" "${unity[@]}" \
    -DBW_FUZZ=ON -DBW_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j "$jobs" --target fuzz_zip_load
  setsid fuzz/run.sh build-fuzz "${BW_FUZZ_SECONDS:-900}" "${BW_FUZZ_RUNS:-900000}" >"$fuzz_log" 2>&1 &
  fuzz_pid=$!
fi

echo "== build and test under ASan/UBSan"
cmake -S . -B build-asan -G Ninja "${clang[@]}" "${unity[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DBW_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_ctest build-asan -LE 'peers|large'

echo "== the runner's and the state's threads under ThreadSanitizer"
# Only the test programs of the worker, the relay, the schedule and the runs (and the
# headless program it drives), and of the state (which loads the register on a second
# thread and saves on another) are built with ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_CXX_COMPILER=g++ "${plain_flags[@]}" "${unity[@]}" "${tests_o0[@]}" -DBW_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target test_runner test_startup
# Qt is not built with the tool: the allocations and copies that Qt's own code makes
# for posted events are ordered by locks inside Qt that the tool cannot see, so only
# what instrumented code (ours) does through the C library is checked.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ignore_noninstrumented_modules=1 suppressions=$PWD/tests/tsan.supp" run_ctest build-tsan \
  -LE 'peers|large' \
  -R '^(test_runner/([A-Za-z]+/)?(FailureText|StatusText|WorkerThread|LogQueue|BatchDecision[A-Za-z]*|ScheduleLoop|ProjectRun|SameEntry|Selection|RunOnCopies|Cli|StorePipeline|ParallelRun|RunEvents|LargeFiles|OnlyChanged|TamperedFile|TestAfterWriting)|test_startup/AppStateTest)$'
unset BW_SKIP_PEERS

if [ -n "$fuzz_pid" ]; then
  echo "== fuzz (its end)"
  fuzz_rc=0
  wait "$fuzz_pid" || fuzz_rc=$?
  fuzz_pid=""
  if [ "$fuzz_rc" -ne 0 ]; then
    tail -n 80 "$fuzz_log"
    echo "fuzzing failed ($fuzz_rc): the input is in build-fuzz/fuzz-artifacts/"
    exit 1
  fi
  tail -n 12 "$fuzz_log"
fi

echo "tests: $passed passed, $failed failed"
