#!/usr/bin/env bash
# Draws every device editor form, at each size and in each view, into a folder (default
# /tmp/forms), with a Release build of the device tests alone: quicker than the sanitized suite.
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(realpath -m "${1:-/tmp/forms}")
bash scripts/deps.sh
BUILD=build/forms
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=ON \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang >/dev/null
cmake --build "$BUILD" -j "${KORVEL_JOBS:-$(nproc)}" --target devices_tests
mkdir -p "$OUT"
KORVEL_FORM_SHOTS="$OUT" QT_QPA_PLATFORM=offscreen \
  "$BUILD/tests/devices/devices_tests" --gtest_filter='EditorFormsLayout.*'
echo "The pictures are in $OUT"
