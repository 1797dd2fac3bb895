#!/usr/bin/env bash
# Fuzzing of the viewer's load path (tests/app/load_fuzz.cpp) with libFuzzer,
# in a clang build with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/fuzz).
#
#   scripts/fuzz.sh run [--runs N | --time SECONDS] [libFuzzer flags...]
#       fuzzes until N inputs ran or the time is over (default: 10 minutes).
#       The corpus grows in build/fuzz-corpus, beside the seeds in
#       tests/app/load_fuzz_seeds; a finding ends the run, and its input is
#       written to build/fuzz-findings/.
#   scripts/fuzz.sh short
#       a fixed number of inputs from a fixed random seed, starting from the
#       seeds alone: the same inputs on every run, in seconds (the test
#       command runs it).
#   scripts/fuzz.sh coverage
#       runs the seeds and build/fuzz-corpus once each through a build that
#       also records source coverage (build/fuzz-coverage) and prints the
#       region, line and branch coverage of the load path, the decoder and the
#       file reader it reads with.
#   scripts/fuzz.sh reproduce FILE...
#       runs the given inputs once each, a finding's for instance.
#
# The fuzzing and the coverage run take one processor, FUZZ_CPU (default 0;
# the benchmarks take the last one), so that the other one stays free.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seeds=tests/app/load_fuzz_seeds
corpus=build/fuzz-corpus
findings=build/fuzz-findings
pin=(taskset -c "${FUZZ_CPU:-0}")
# Inputs long enough for chunks to cross the file layer's 8 KB read-ahead;
# a slow input is a finding after 10 s (each takes well under a second).
common=(-max_len=20000 -timeout=10 -print_final_stats=1)
# The number of inputs of the short run: about five seconds.
short_runs=15000

usage() {
  echo "usage: scripts/fuzz.sh run [--runs N | --time SECONDS] [libFuzzer flags...]" >&2
  echo "       scripts/fuzz.sh short | coverage | reproduce FILE..." >&2
  exit 2
}

# build DIR [cmake options...]: the fuzz target, built with clang.
build() {
  local dir=$1
  shift
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRINDLE_SANITIZE=ON -DBRINDLE_FUZZ=ON "$@" >/dev/null
  cmake --build "$dir" --target brindle-fuzz
}

what=${1:-}
[ $# -gt 0 ] && shift
case "$what" in
  run)
    limit=(-max_total_time=600)
    case "${1:-}" in
      --runs) [ $# -ge 2 ] || usage; limit=(-runs="$2"); shift 2 ;;
      --time) [ $# -ge 2 ] || usage; limit=(-max_total_time="$2"); shift 2 ;;
    esac
    build build/fuzz
    mkdir -p "$corpus" "$findings"
    exec "${pin[@]}" build/fuzz/tests/brindle-fuzz "${common[@]}" "${limit[@]}" \
      -artifact_prefix="$findings/" "$@" "$corpus" "$seeds"
    ;;
  short)
    build build/fuzz
    rm -rf build/fuzz/short-corpus
    mkdir -p build/fuzz/short-corpus
    # Mutations led by the operands of comparisons would take addresses too,
    # which differ from run to run; without them the inputs are the same
    # every time.
    exec "${pin[@]}" build/fuzz/tests/brindle-fuzz "${common[@]}" -seed=1 -runs="$short_runs" \
      -use_cmp=0 -use_memmem=0 -artifact_prefix=build/fuzz/short- build/fuzz/short-corpus "$seeds"
    ;;
  coverage)
    build build/fuzz-coverage -DBRINDLE_COVERAGE=ON
    rm -rf build/fuzz-coverage/scratch build/fuzz-coverage/load.profraw
    mkdir -p build/fuzz-coverage/scratch "$corpus"
    # -runs=0: every input of the folders once, nothing new tried.
    LLVM_PROFILE_FILE=build/fuzz-coverage/load.profraw "${pin[@]}" \
      build/fuzz-coverage/tests/brindle-fuzz -runs=0 build/fuzz-coverage/scratch "$corpus" "$seeds"
    llvm-profdata-14 merge -sparse build/fuzz-coverage/load.profraw \
      -o build/fuzz-coverage/load.profdata
    llvm-cov-14 report build/fuzz-coverage/tests/brindle-fuzz \
      -instr-profile=build/fuzz-coverage/load.profdata app/load.cpp app/qoi.cpp app/qoi.h \
      runtime/files.h
    echo "Lines not run: llvm-cov-14 show build/fuzz-coverage/tests/brindle-fuzz" \
      "-instr-profile=build/fuzz-coverage/load.profdata app/qoi.cpp"
    ;;
  reproduce)
    [ $# -gt 0 ] || usage
    build build/fuzz
    exec build/fuzz/tests/brindle-fuzz "$@"
    ;;
  *) usage ;;
esac
