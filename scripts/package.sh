#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian packages of the launcher for amd64 and, cross-built, for
# arm64 into dist/ with dpkg-buildpackage and the debian/ folder, then checks
# them with lintian and shows their dependencies. Each architecture is built
# in a copy of the source tree under build-pkg/, so the tree itself stays
# clean.
#
#   bash scripts/package.sh [ARCH...]     (default: amd64 arm64)
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD

bash scripts/setup-package.sh

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(amd64 arm64)
build_arch=$(dpkg --print-architecture)
version=$(dpkg-parsechangelog -S Version)
source=$(dpkg-parsechangelog -S Source)

# The files of the source tree: tracked and new ones, not ignored ones.
source_files() {
  if git -C "$project" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$project" ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done
  else
    find . -path ./dist -prune -o -path './build*' -prune -o -type f -print0
  fi
}

mkdir -p dist
status=0
for arch in "${arches[@]}"; do
  work="$project/build-pkg/$arch"
  rm -rf "$work"
  mkdir -p "$work/$source-$version"
  source_files | tar --null -T - -cf - | tar -xf - -C "$work/$source-$version"

  options=(-b -us -uc)
  profiles=()
  build_options="parallel=${PACKAGE_JOBS:-2} noautodbgsym"
  compilers=()
  if [ "$arch" != "$build_arch" ]; then
    options+=(-a"$arch")
    profiles=("-Pcross,nocheck")
    build_options+=" nocheck"
    gnu_type=$(dpkg-architecture -a"$arch" -qDEB_HOST_GNU_TYPE 2>/dev/null)
    compilers=(CC="$gnu_type-gcc" CXX="$gnu_type-g++")
  fi
  echo "== $source $version for $arch (log: build-pkg/$arch.log)"
  start=$(date +%s)
  if (cd "$work/$source-$version" &&
      env DEB_BUILD_OPTIONS="$build_options" "${compilers[@]}" \
        nice -n 5 dpkg-buildpackage "${options[@]}" "${profiles[@]}") >"$work.log" 2>&1; then
    echo "   built in $(($(date +%s) - start)) s"
  else
    echo "   FAILED; the log's last lines:"
    tail -n 12 "$work.log" | cut -c1-300 | sed 's/^/   | /'
    status=1
    continue
  fi
  deb="${source}_${version}_${arch}.deb"
  cp "$work/$deb" dist/
  echo "-- dpkg-deb -I dist/$deb (Depends)"
  dpkg-deb -f "dist/$deb" Depends | sed 's/^/   /'
  echo "-- file (programs)"
  rm -rf "$work/unpacked"
  dpkg-deb -x "dist/$deb" "$work/unpacked"
  (cd "$work/unpacked" && file usr/bin/*) | sed 's/^/   /'
  echo "-- lintian dist/$deb"
  lintian_status=0
  lintian --fail-on error "dist/$deb" >"$work.lintian" 2>&1 || lintian_status=$?
  if [ -s "$work.lintian" ]; then sed 's/^/   /' "$work.lintian"; else echo "   (nothing reported)"; fi
  [ "$lintian_status" = 0 ] || status=1
done

[ "$status" = 0 ] && echo "== packages in dist/" || echo "== packaging failed"
exit "$status"
