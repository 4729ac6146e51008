#!/usr/bin/env bash
# The build's compiler launcher: ccache-compile.sh <ccache> <compiler> <arguments...>.
#
# Every compile goes through ccache, except that of a clang precompiled header (-o *.pch): clang
# writes the absolute paths of the clone it was built in into it, so a cached one would name
# another clone's files, and its bytes differ from clone to clone. It is compiled directly, and
# beside it goes <pch>.sum, a checksum of what it was made from (the compiler, the arguments with
# the tree's path taken out, the headers' preprocessed text); with CCACHE_PCH_EXTSUM ccache
# hashes that file in place of the header's bytes, so the units that use it hit the objects
# another clone compiled from the same sources.
set -euo pipefail
ccache=$1
shift
out=
prev=
for arg in "$@"; do
  if [ "$prev" = "-o" ]; then out=$arg; fi
  prev=$arg
done
# ccache rewrites the tree's absolute paths in the arguments it knows relative to the working
# directory, but not those passed through -Xclang, such as the precompiled header's
# "-Xclang -include -Xclang <tree>/…/cmake_pch.hxx" that CMake writes for clang: they are
# rewritten here, or every unit's key would name its clone's folder.
case "$out" in
  *.pch) ;;
  *)
    args=()
    prev=
    for arg in "$@"; do
      if [ "$prev" = "-Xclang" ] && [ -n "${CCACHE_BASEDIR-}" ] && [[ "$arg" == "$CCACHE_BASEDIR"/* ]]; then
        args+=("$(realpath -m --relative-to="$PWD" "$arg")")
      else
        args+=("$arg")
      fi
      prev=$arg
    done
    exec "$ccache" "${args[@]}" ;;
esac

rm -f "$out.sum"
"$@"
# The same compile, preprocessed to standard output without line markers instead of emitting
# the header.
pre=()
skip=
while [ $# -gt 0 ]; do
  if [ -n "$skip" ]; then skip=; shift; continue; fi
  case "$1" in
    -o) skip=1 ;;
    -c) ;;
    -Xclang) if [ "${2-}" = "-emit-pch" ]; then skip=1; else pre+=("$1"); fi ;;
    *) pre+=("$1") ;;
  esac
  shift
done
base=${CCACHE_BASEDIR:-$PWD}
{
  "${pre[0]}" --version
  printf '%s\n' "${pre[@]}" | sed "s#$base#.#g"
  "${pre[@]}" -E -P -o -
} | sha256sum > "$out.sum.tmp"
mv "$out.sum.tmp" "$out.sum"
