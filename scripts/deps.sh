#!/usr/bin/env bash
# Installs the Debian packages Bundlewick needs, but only those that are missing,
# so that a machine that has everything pays one dpkg query and nothing more.
# Usage: scripts/deps.sh build|test
set -euo pipefail

build_pkgs=(g++ cmake ninja-build pkg-config qt6-base-dev qt6-svg-dev zlib1g-dev libdeflate-dev libssl-dev libpcre2-dev)
test_pkgs=(clang-format googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev
           7zip libarchive-tools unzip zip python3 xvfb xauth x11-utils desktop-file-utils)

want=("${build_pkgs[@]}")
if [ "${1:-build}" = test ]; then
  want+=("${test_pkgs[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
