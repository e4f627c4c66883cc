#!/bin/sh
# The programs' arguments: --version and --help print and exit 0 without a display; the window
# program refuses an option or a second file with a message and exit 2, and with one file it
# starts (and waits in its question).
# usage: command_line_test.sh KELVAD KELVAD_EXPORT VERSION SAMPLE_FILE
set -u
kelvad=$1
export_tool=$2
version=$3
sample=$4
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failed=0

# expect STATUS STDOUT_LINE STDERR_TEXT PROGRAM ARGS...: the status, the first line on stdout
# (or none) and a text stderr holds (or nothing on it).
expect() {
    status=$1 first=$2 said=$3
    shift 3
    # Bounded: a program that took an argument for a file would start its window and wait.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 10 "$@" >"$out" 2>"$err"
    got=$?
    ok=1
    [ "$got" -eq "$status" ] || ok=0
    if [ -n "$first" ]; then
        [ "$(head -n 1 "$out")" = "$first" ] || ok=0
    else
        [ ! -s "$out" ] || ok=0
    fi
    if [ -n "$said" ]; then
        grep -qF -- "$said" "$err" || ok=0
    else
        [ ! -s "$err" ] || ok=0
    fi
    if [ "$ok" -eq 0 ]; then
        echo "FAIL: $* -> exit $got (wanted $status)"
        sed 's/^/  stdout: /' "$out"
        sed 's/^/  stderr: /' "$err"
        failed=1
    fi
}

expect 0 "kelvad $version" "" "$kelvad" --version
expect 0 "usage: kelvad [FILE]" "" "$kelvad" --help
expect 0 "kelvad-export $version" "" "$export_tool" --version
expect 0 "usage: kelvad-export --layout LAYOUT [options] INPUT OUTPUT" "" "$export_tool" --help
expect 2 "" "give at most one FILE" "$kelvad" "$sample" "$sample"
expect 2 "" "unknown option --open" "$kelvad" --open "$sample"
expect 2 "" "unknown option -platform" "$kelvad" -platform offscreen
expect 2 "" "Try 'kelvad --help'." "$kelvad" ""

# With one file the window comes up and stays, its question open, until the timeout ends it.
QT_QPA_PLATFORM=offscreen timeout 2 "$kelvad" "$sample" >/dev/null 2>&1
got=$?
[ "$got" -eq 124 ] || { echo "FAIL: kelvad FILE ended by itself (exit $got)"; failed=1; }

[ "$failed" -eq 0 ] && echo "arguments as documented"
exit "$failed"
