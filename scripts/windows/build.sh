#!/bin/bash
# Cross-builds tessarine.dll, its import library, tessarine.exe, host.exe and
# the test programs for 64-bit Windows with MinGW-w64.
#
#   scripts/windows/build.sh [BUILD_DIR]        (default: build/windows)
#
# Everything it makes stays in BUILD_DIR: static libpng and lcms2 built from
# Debian's own source packages (there are no MinGW packages of them), googletest from Debian's
# source package `googletest`, and the cross build itself. Missing Debian
# packages are installed with apt-get (needs root).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$root/build/windows}")
deps=$build/deps
prefix=$deps/prefix
jobs=${JOBS:-$(nproc)}
toolchain=$root/cmake/mingw-w64.cmake

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
          wine wine64 googletest dpkg-dev cmake ninja-build)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== apt-get install ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" < /dev/null
fi

mkdir -p "$deps"

# deb-src entries for the Debian suites this machine already uses, in a private
# apt directory: the machine's own apt set-up is not touched.
write_sources() {
  local with_security=$1 out=$2
  : > "$out"
  {
    # deb822 files: URIs and Suites of every stanza of Types deb.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk 'BEGIN{RS=""; FS="\n"} {
             types=""; uris=""; suites="";
             for (i = 1; i <= NF; i++) {
               if ($i ~ /^Types:/) types=$i; else if ($i ~ /^URIs:/) uris=$i; else if ($i ~ /^Suites:/) suites=$i;
             }
             if (types !~ /(^|[ :])deb( |$)/) next;
             sub(/^URIs:[ ]*/, "", uris); sub(/^Suites:[ ]*/, "", suites);
             n = split(uris, u, " "); m = split(suites, s, " ");
             for (a = 1; a <= n; a++) for (b = 1; b <= m; b++) print u[a], s[b];
           }' "$f"
    done
    # one-line files
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i+1) }' "$f"
    done
  } | grep -E '^[^ ]*(debian\.org|debian)[^ ]* ' | sort -u | while read -r uri suite; do
    if [ "$with_security" = no ] && [[ $suite == *security* ]]; then continue; fi
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite main" >> "$out"
  done
  [ -s "$out" ] || {
    local codename
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main" > "$out"
  }
}

fetch_source() {
  local package=$1 with_security=$2 apt=$deps/apt
  rm -rf "$apt" "$deps/$package"-* "$deps/$package"_*
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial"
  write_sources "$with_security" "$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/none"
              -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
              -o "APT::Sandbox::User=root")
  apt-get "${opts[@]}" update -qq < /dev/null &&
    (cd "$deps" && apt-get "${opts[@]}" source -qq "$package" < /dev/null)
}

# The source of a Debian package into $deps, with the suites it came from in
# $used.
source_of() {
  local package=$1
  # The security suite's source pool is not always served: without it the
  # newest source of the main and updates suites is used. apt's own words
  # (a 404 for a suite without sources) go to the log, not the console.
  if fetch_source "$package" yes > "$deps/$package-fetch.log" 2>&1; then
    used="the main, updates and security suites"
  elif fetch_source "$package" no >> "$deps/$package-fetch.log" 2>&1; then
    used="the main and updates suites (the security suite serves no sources)"
  else
    cat "$deps/$package-fetch.log" >&2
    exit 1
  fi
  src=$(find "$deps" -maxdepth 1 -type d -name "$package-*" | head -n 1)
  [ -n "$src" ] || { echo "$package source not found" >&2; exit 1; }
  echo "   source: $(basename "$src") from $used"
}

if [ ! -f "$prefix/lib/libpng16.a" ]; then
  echo "== libpng: Debian source package, built static"
  source_of libpng1.6
  cmake -S "$src" -B "$deps/libpng-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
        -DZLIB_USE_STATIC_LIBS=ON -DSKIP_INSTALL_PROGRAMS=ON > "$deps/libpng-configure.log"
  ninja -C "$deps/libpng-build" -j "$jobs" install > "$deps/libpng-build.log"
fi

if [ ! -f "$prefix/lib/liblcms2.a" ]; then
  echo "== lcms2: Debian source package, built static"
  source_of lcms2
  (cd "$src" && ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
      --enable-static --disable-shared --without-jpeg --without-tiff --without-zlib > "$deps/lcms2-configure.log" &&
   make -C src -j "$jobs" install > "$deps/lcms2-build.log" &&
   make -C include install >> "$deps/lcms2-build.log" &&
   make install-pkgconfigDATA >> "$deps/lcms2-build.log")
fi

if [ ! -f "$prefix/lib/libgtest.a" ]; then
  echo "== googletest for MinGW"
  cmake -S /usr/src/googletest -B "$deps/googletest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
        > "$deps/googletest-configure.log"
  ninja -C "$deps/googletest-build" -j "$jobs" install > "$deps/googletest-build.log"
fi

echo "== cross build in $build"
# pkg-config finds the target's lcms2 only: the prefix's own files.
PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH="" \
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTESSARINE_WERROR=ON -DTESSARINE_BENCH=OFF > /dev/null
ninja -C "$build" -j "$jobs"
