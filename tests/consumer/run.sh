#!/usr/bin/env bash
# Installs a release build into a fresh prefix, then builds and runs a small
# user of the libraries against that prefix alone: once through the CMake
# package, once through pkg-config.  Also checks the installed libraries'
# SONAME and NEEDED entries.  A cross build's user is built with the same
# compiler and toolchain file and run through its emulator, and every
# installed library must be for the machine that compiler builds for.
# Usage: run.sh <release build dir>
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
# The compiler the build used, whether found or named by a toolchain file.
cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
toolchain=$(cached CMAKE_TOOLCHAIN_FILE)
IFS=';' read -r -a emulator <<<"$(cached CMAKE_CROSSCOMPILING_EMULATOR)"

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
# The user project is copied out so nothing refers into the source tree.
cp -r "$src" "$work/consumer"
rm -f "$work/consumer/run.sh"

cross=()
if [ -n "$toolchain" ]; then
  # The prefix joins the target's trees the toolchain file searches.
  cross=(--toolchain "$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix")
fi
cmake -S "$work/consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" "${cross[@]}" \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"${emulator[@]}" "$work/cmake-build/camera_consumer"

libdir=$(dirname "$(find "$prefix" -name libaecore.so | head -n 1)")
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --modversion camera-aecore)" = "$(pkg-config --modversion camera-afcontrol)" ]
# shellcheck disable=SC2046
"$cxx" -std=c++17 "$work/consumer/main.cpp" -o "$work/pc-consumer" \
  $(pkg-config --cflags --libs camera-aecore camera-awbcontrol camera-afcontrol) -Wl,-rpath,"$libdir"
"${emulator[@]}" "$work/pc-consumer"

# Every installed header compiles on its own from the installed folder.
incdir=$(pkg-config --variable=includedir camera-aecore)
for h in "$incdir"/*.h; do
  echo "#include \"$(basename "$h")\"" | "$cxx" -std=c++17 -fsyntax-only -x c++ -I"$incdir" -
done

# Every library is for the compiler's machine; SONAME is the plain file name;
# NEEDED names only libraries a library may link.
machine() { readelf -h "$1" | sed -n 's/^ *Machine: *//p'; }
want=$(machine "$work/pc-consumer")
for lib in "$libdir"/lib*.so; do
  name=$(basename "$lib")
  if [ "$(machine "$lib")" != "$want" ]; then
    echo "$name: machine '$(machine "$lib")', not '$want'" >&2
    exit 1
  fi
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  if [ "$soname" != "$name" ]; then
    echo "$name: SONAME is '$soname'" >&2
    exit 1
  fi
done
cmake -DENTRIES="$(sed "s|@LIBDIR@|$libdir|g" "$build/installed_link_contract.txt")" \
  -P "$src/../../cmake/CheckLinks.cmake"
echo "consumer of the installed libraries ($want): OK"
