#!/usr/bin/env bash
# The desktop side of the program, checked with real tools; exit 77 (skipped) when a
# tool is missing.
#   desktop_integration.sh install BUILD_DIR   - cmake --install puts the launcher, the
#       scalable icon and the manual in place, and the launcher validates
#   desktop_integration.sh start-close PROGRAM - under xvfb-run, "-settingsdir DIR
#       -start A -close" builds A's archive and ends with exit code 0
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$1" in
install)
  command -v desktop-file-validate >/dev/null || exit 77
  cmake --install "$2" --prefix "$work/prefix" >/dev/null
  for f in share/applications/bundlewick.desktop share/icons/hicolor/scalable/apps/bundlewick.svg \
           share/doc/bundlewick/README.md bin/bundlewick; do
    [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
  done
  desktop-file-validate "$work/prefix/share/applications/bundlewick.desktop"
  ;;
start-close)
  command -v xvfb-run >/dev/null || exit 77
  mkdir -p "$work/src" "$work/out" "$work/home"
  echo "some text" >"$work/src/a.txt"
  printf '%s\r\n' "ZIPProjectsN=1" "ZIPProjects[1].ProjectName=A" "ZIPProjects[1].Version=1.0" \
    "ZIPProjects[1].SourceFolder=$work/src" "ZIPProjects[1].SourceFilesN=1" \
    "ZIPProjects[1].SourceFiles[1]=*.txt" "ZIPProjects[1].OutputFolder={OutDir}" \
    "ZIPProjects[1].ZIPFileName={ProjectName}.zip" "OutDir=$work/out" >"$work/bw.ini"
  rc=0
  # Leaks are checked by the window tests; the X libraries keep caches to the end.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    QT_QPA_PLATFORM=xcb timeout 60 xvfb-run -a "$2" -settingsdir "$work" -start A -close || rc=$?
  [ "$rc" -eq 0 ] || { echo "bundlewick ended with $rc"; exit 1; }
  [ -s "$work/out/A.zip" ] || { echo "no archive A.zip"; exit 1; }
  grep -q "FileName=A.zip" "$work/ziplist.txt" || { echo "the register has no A.zip"; exit 1; }
  ;;
*)
  echo "usage: $0 install BUILD_DIR | start-close PROGRAM" >&2
  exit 2
  ;;
esac
