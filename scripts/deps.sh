#!/usr/bin/env bash
# Installs what building, testing and running need, from Debian 12's packages. Quick when all
# is there already.
set -euo pipefail
PACKAGES=(
  g++ clang libclang-rt-14-dev lld cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-private-dev qt6-charts-dev libqt6opengl6-dev libxkbcommon-dev libgl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libftdi1-dev libudev-dev libzip-dev zlib1g-dev
  liblo-dev liblo-tools liboscpack-dev libpugixml-dev
  libavahi-compat-libdnssd-dev avahi-daemon dbus python3 python3-zeroconf
  iproute2 util-linux libcap2-bin
  xvfb xauth fonts-dejavu-core ola
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
