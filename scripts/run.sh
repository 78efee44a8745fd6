#!/usr/bin/env bash
# Installs what is missing, builds and starts a console program (Korvel512 unless another is
# named: korvel512, korvelrgb, korvel6). With no display it runs under Xvfb. KORVEL_JOBS sets how
# many compilers run at once (all cores by default).
set -euo pipefail
cd "$(dirname "$0")/.."
APP=${1:-korvel512}
bash scripts/deps.sh
BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "${KORVEL_JOBS:-$(nproc)}"
case "$APP" in
  korvel512) BIN="$BUILD/apps/korvel512/Korvel512" ;;
  korvelrgb) BIN="$BUILD/apps/korvelrgb/KorvelRGB" ;;
  korvel6)   BIN="$BUILD/apps/korvel6/Korvel6" ;;
  *) echo "unknown program: $APP (korvel512, korvelrgb or korvel6)" >&2; exit 2 ;;
esac
if [ ! -x "$BIN" ]; then
  echo "Built the shared libraries; the $APP program itself is not part of this tree yet."
  exit 0
fi
# The older device protocol listens on UDP port 1000, which needs this right on Linux.
if command -v setcap >/dev/null && [ "$(id -u)" -eq 0 ]; then
  setcap 'cap_net_bind_service=+ep' "$BIN" || echo "warning: could not grant port 1000 to $BIN" >&2
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" "$BIN"
fi
exec "$BIN"
