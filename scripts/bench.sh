#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them all (or those whose name matches $1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
BUILD=build/bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF -DKORVEL_APPS=OFF -DKORVEL_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "${KORVEL_JOBS:-$(nproc)}"
# The folder also holds the bench_*_autogen folders of the Qt build: run only the programs.
status=0
for b in "$BUILD"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  case "$(basename "$b")" in *${1:-}*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true || { echo "!! $(basename "$b") failed" >&2; status=1; }
done
exit $status
