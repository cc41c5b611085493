#!/usr/bin/env bash
# The desktop side of the program, checked with real tools; exit 77 (skipped) when a
# tool is missing.
#   desktop_integration.sh install BUILD_DIR   - cmake --install puts both programs, the
#       launcher, the scalable icon, the manual and both manual pages in place; the
#       launcher validates, and each manual page names every option "--help" prints
#   desktop_integration.sh start-close PROGRAM - under xvfb-run, "-settingsdir DIR
#       -start A -close" builds A's archive and ends with exit code 0
#   desktop_integration.sh one-window PROGRAM  - on a 1024x600 screen the window fits;
#       a second start on the same folder hands "-start A" to the first window and ends;
#       TERM saves and ends the first window with exit code 0
set -euo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$1" in
install)
  command -v desktop-file-validate >/dev/null || exit 77
  cmake --install "$2" --prefix "$work/prefix" >/dev/null
  for f in share/applications/bundlewick.desktop share/icons/hicolor/scalable/apps/bundlewick.svg \
           share/doc/bundlewick/README.md bin/bundlewick bin/bundlewick-cli \
           share/man/man1/bundlewick.1 share/man/man1/bundlewick-cli.1; do
    [ -e "$work/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
  done
  desktop-file-validate "$work/prefix/share/applications/bundlewick.desktop"
  for program in bundlewick bundlewick-cli; do
    page="$work/prefix/share/man/man1/$program.1"
    # The page's option lines, without roff's escapes and fonts: "-settingsdir DIR".
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page" >"$work/page.txt"
    QT_QPA_PLATFORM=offscreen "$work/prefix/bin/$program" --help >"$work/help.txt"
    for option in $(grep -oE '^  -[-a-z]+' "$work/help.txt"); do
      grep -qE -- "^$option( |\$)" "$work/page.txt" || { echo "$program.1 lacks $option"; exit 1; }
    done
    if command -v groff >/dev/null; then
      warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
      [ -z "$warnings" ] || { echo "$program.1: $warnings"; exit 1; }
    fi
  done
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
one-window)
  command -v xvfb-run >/dev/null && command -v xwininfo >/dev/null || exit 77
  mkdir -p "$work/src" "$work/out" "$work/home" "$work/run"
  chmod 700 "$work/run"
  echo "some text" >"$work/src/a.txt"
  printf '%s\r\n' "ZIPProjectsN=1" "ZIPProjects[1].ProjectName=A" "ZIPProjects[1].Version=1.0" \
    "ZIPProjects[1].VerAutoInc=1" "ZIPProjects[1].SourceFolder=$work/src" \
    "ZIPProjects[1].SourceFilesN=1" "ZIPProjects[1].SourceFiles[1]=*.txt" \
    "ZIPProjects[1].OutputFolder={OutDir}" "ZIPProjects[1].ZIPFileName={ProjectName}_{Ver}.zip" \
    "OutDir=$work/out" >"$work/bw.ini"
  cat >"$work/session.sh" <<'SESSION'
set -u
program=$1 work=$2
"$program" -settingsdir "$work" >"$work/first.log" 2>&1 &
first=$!
# The window is up when it shows on the screen.
for _ in $(seq 100); do
  xwininfo -root -tree | grep -q '"Bundlewick ' && break
  sleep 0.2
done
geometry=$(xwininfo -root -tree | grep -m1 '"Bundlewick ' | grep -oE '[0-9]+x[0-9]+\+' | head -1)
width=${geometry%%x*} height=${geometry#*x}; height=${height%+}
if [ -z "$geometry" ] || [ "$width" -gt 1024 ] || [ "$height" -gt 600 ]; then
  echo "the window does not fit 1024x600: ${geometry:-not shown}"; kill "$first"; exit 1
fi
timeout 20 "$program" -settingsdir "$work" -start A || { echo "the second start failed"; kill "$first"; exit 1; }
for _ in $(seq 100); do [ -s "$work/out/A_1.1.zip" ] && break; sleep 0.2; done
[ -s "$work/out/A_1.1.zip" ] || { echo "the first window did not run A"; kill "$first"; exit 1; }
sleep 1 # the run ends and is saved
kill -TERM "$first"
rc=0
wait "$first" || rc=$?
[ "$rc" -eq 0 ] || { echo "the first window ended with $rc after TERM"; cat "$work/first.log"; exit 1; }
SESSION
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_STATE_HOME="$work/home/.local/state" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb \
    timeout 90 xvfb-run -a -s "-screen 0 1024x600x24" bash "$work/session.sh" "$2" "$work"
  grep -q "ZIPProjects\[1\].Version=1.1" "$work/bw.ini" || { echo "the version was not saved"; exit 1; }
  grep -q "FileName=A_1.1.zip" "$work/ziplist.txt" || { echo "the register has no A_1.1.zip"; exit 1; }
  ;;
*)
  echo "usage: $0 install BUILD_DIR | start-close PROGRAM | one-window PROGRAM" >&2
  exit 2
  ;;
esac
