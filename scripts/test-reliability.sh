#!/usr/bin/env bash
# Reliability checks, each from a build of its own beside the normal one:
#   1. the libFuzzer targets, built with clang, AddressSanitizer and
#      UndefinedBehaviorSanitizer, 60 s each (two at a time);
#   2. the concurrency tests of the plug-in, the VISA library and the simulated
#      supply under ThreadSanitizer;
#   3. a 10 000-point sweep against the simulated supply with injected faults;
#   4. 1 000 load/set-up/measure/unload cycles against the simulated supply and
#      1 000 against the VISA double;
# 3 and 4 with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer.
# Prints a summary; the exit code is non-zero when any check found something.
# FUZZ_SECONDS, SOAK_SEED and CYCLES change the run lengths and the fault plan.
set -uo pipefail
set -f  # no file name globbing: test filters carry "*"
cd "$(dirname "$0")/.."

fuzz_seconds=${FUZZ_SECONDS:-60}
soak_seed=${SOAK_SEED:-1}
cycles=${CYCLES:-1000}
jobs=$(nproc)
started=$SECONDS
logs=build-reliability-logs
rm -rf "$logs"
mkdir -p "$logs"
summary=()
failed=0

note() { summary+=("$(printf '%-26s %s' "$1" "$2")"); }
fail() { note "$1" "FAILED: $2"; failed=1; }

# Runs a build step quietly; its log is kept for a failure.
build() {
  local name=$1
  shift
  if ! "$@" >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log"
    return 1
  fi
}

# --- 1. Fuzzing --------------------------------------------------------------
fuzz_targets=(exports measurement_reply detect_error scpi_parser rpc_reply vxi11_server hislip_reply hislip_server usbtmc)
if build fuzz-configure cmake -S fuzz -B build-fuzz -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 &&
   build fuzz-build cmake --build build-fuzz -j "$jobs" --target "${fuzz_targets[@]/#/fuzz_}"; then
  rm -rf build-fuzz/findings
  mkdir -p build-fuzz/findings
  run_fuzzer() {
    local target=$1
    mkdir -p "build-fuzz/corpus/$target"
    # No VISA library in reach of the exports target; the others load the double by their run path.
    env -u LD_LIBRARY_PATH "build-fuzz/fuzz_$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
      -artifact_prefix="build-fuzz/findings/$target-" "build-fuzz/corpus/$target" "fuzz/corpus/$target" \
      >"$logs/fuzz-$target.log" 2>&1
  }
  for ((i = 0; i < ${#fuzz_targets[@]}; i += jobs)); do
    for target in "${fuzz_targets[@]:i:jobs}"; do
      run_fuzzer "$target" &
    done
    wait
  done
  for target in "${fuzz_targets[@]}"; do
    log="$logs/fuzz-$target.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    findings=$(find build-fuzz/findings -name "$target-*" | wc -l)
    if [ -n "$runs" ] && [ "$findings" -eq 0 ]; then
      note "fuzz $target" "${runs} inputs in ${fuzz_seconds} s, no finding"
    else
      grep -m 5 -E 'ERROR|broken|runtime error' "$log"
      fail "fuzz $target" "$findings finding(s), see $log and build-fuzz/findings"
    fi
  done
else
  fail "fuzz build" "see $logs/fuzz-*.log"
fi

# --- 2. ThreadSanitizer -------------------------------------------------------
# The sanitized builds are made with light optimisation and line tables only:
# they build in half the time and still name file and line in every report.
light=(-DCMAKE_BUILD_TYPE=Sanitized "-DCMAKE_C_FLAGS_SANITIZED=-O1 -g1" "-DCMAKE_CXX_FLAGS_SANITIZED=-O1 -g1")

tsan=-fsanitize=thread
if build tsan-configure cmake -S . -B build-tsan "${light[@]}" \
     "-DCMAKE_C_FLAGS=$tsan" "-DCMAKE_CXX_FLAGS=$tsan" "-DCMAKE_EXE_LINKER_FLAGS=$tsan" \
     "-DCMAKE_SHARED_LINKER_FLAGS=$tsan" "-DCMAKE_MODULE_LINKER_FLAGS=$tsan" &&
   build tsan-build cmake --build build-tsan -j "$jobs" --target interface_tests visalib_tests visalib_hislip_tests \
     dcsupply_sim_tests; then
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
  tsan_runs=(
    "plug-in concurrency|build-tsan/tree/interface/tests/interface_tests --gtest_filter=Concurrency.*"
    "VISA library|build-tsan/tree/visalib/tests/visalib_tests"
    "VISA library over HiSLIP|build-tsan/tree/visalib/tests/visalib_hislip_tests"
    "simulated supply|build-tsan/tree/dcsupply-sim/tests/dcsupply_sim_tests"
  )
  for run in "${tsan_runs[@]}"; do
    name=${run%%|*}
    log="$logs/tsan-${name// /-}.log"
    if ${run#*|} >"$log" 2>&1 && ! grep -q "ThreadSanitizer" "$log"; then
      note "TSan $name" "$(grep -m 1 -o '[0-9]* tests\? from' "$log" | cut -d' ' -f1) tests passed, no race reported"
    else
      grep -m 5 -E 'ThreadSanitizer|FAILED' "$log"
      fail "TSan $name" "see $log"
    fi
  done
  unset TSAN_OPTIONS
else
  fail "TSan build" "see $logs/tsan-*.log"
fi

# --- 3 and 4. Fault soak and load/unload cycles --------------------------------
asan="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
if build reliability-configure cmake -S reliability -B build-reliability "${light[@]}" \
     "-DCMAKE_C_FLAGS=$asan" "-DCMAKE_CXX_FLAGS=$asan" "-DCMAKE_EXE_LINKER_FLAGS=$asan" \
     "-DCMAKE_SHARED_LINKER_FLAGS=$asan" "-DCMAKE_MODULE_LINKER_FLAGS=$asan" &&
   build reliability-build cmake --build build-reliability -j "$jobs"; then
  bin=$PWD/build-reliability
  export ASAN_OPTIONS=detect_leaks=1
  # Runs one program; passes when it says so and the sanitizers report nothing.
  check() {
    local name=$1 log="$logs/$1.log"
    shift
    if env "$@" >"$log" 2>&1 && ! grep -qE 'Sanitizer|runtime error' "$log"; then
      return 0
    fi
    grep -m 10 -E 'Sanitizer|runtime error|FAILED|failed|cycle [0-9]+:|point [0-9]+|set-up before' "$log"
    return 1
  }
  if check soak LD_LIBRARY_PATH="$bin" "$bin/fault-soak" --module "$bin/Pae.so" --simulator "$bin/dcsupply-sim" \
       --seed "$soak_seed"; then
    note "fault soak" "passed, seed $soak_seed:"
  else
    fail "fault soak" "see $logs/soak.log"
  fi
  while IFS= read -r line; do
    summary+=("$line")
  done < <(sed -n 's/^  /  /p' "$logs/soak.log")
  if check unload-simulator LD_LIBRARY_PATH="$bin" "$bin/unload-cycles" --module "$bin/Pae.so" \
       --simulator "$bin/dcsupply-sim" --cycles "$cycles"; then
    note "unload, simulated supply" "$(sed -n 's/^unload cycles against the simulated supply: //p' "$logs/unload-simulator.log")"
  else
    fail "unload, simulated supply" "see $logs/unload-simulator.log"
  fi
  if check unload-double LD_LIBRARY_PATH="$bin/tree/visaio/tests/fakevisa/complete" "$bin/unload-cycles" \
       --module "$bin/Pae.so" --visa-double yes --cycles "$cycles"; then
    note "unload, VISA double" "$(sed -n 's/^unload cycles against the VISA double: //p' "$logs/unload-double.log")"
  else
    fail "unload, VISA double" "see $logs/unload-double.log"
  fi
  unset ASAN_OPTIONS
else
  fail "soak and unload build" "see $logs/reliability-*.log"
fi

echo
echo "Reliability summary"
printf '  %s\n' "${summary[@]}"
echo "  $((SECONDS - started)) s in all; logs in $logs/"
exit "$failed"
