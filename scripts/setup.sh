#!/bin/bash
# Installs what tessarine needs on Debian 12 (as root, or through sudo), and
# nothing that is already there.
#   setup.sh           everything the tests need (compilers, sanitizers,
#                      GoogleTest, Google Benchmark, valgrind, Python test tools)
#   setup.sh --build   only what building the library and the tool needs
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config zlib1g-dev libpng-dev libdeflate-dev libisal-dev liblcms2-dev)
if [ "${1:-}" != "--build" ]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev clang-14 libclang-rt-14-dev llvm-14
             python3-numpy python3-pil python3-pytest python3-jsonschema python3-psd-tools valgrind
             python3-dask python3-distributed parallel)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" < /dev/null
fi
