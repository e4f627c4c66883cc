#!/bin/sh
# kelvad-export on a disk that fails, mounted with faultfs:
#   - a read error a good way into the input: exit 3, and the output holds whole records only,
#     the first ones of what a good run writes;
#   - the output named by a hard link of the input (faultfs shows the two names with two inode
#     numbers): the input is never written, the run is refused (exit 4) or its output replaces
#     the link;
#   - a close of the output that fails: exit 5.
# Each case runs with all workers (the input kept in the page cache, so the workers take it)
# and with one (faultfs drops the page cache at every open, so the scan reads from a mapping).
# The input never changes: its sha256sum is the same before and after every run.
# Exits 77 (skipped) when faultfs was not built or this machine allows no FUSE mount.
# usage: faulty_disk_test.sh KELVAD_EXPORT FAULTFS
set -u
kelvad_export=$1
faultfs=${2:-}

skip() {
    echo "skipped: $*"
    exit 77
}
[ -n "$faultfs" ] && [ -x "$faultfs" ] || skip "faultfs was not built (no libfuse3-dev)"
[ -c /dev/fuse ] || skip "no /dev/fuse"
command -v fusermount3 >/dev/null || skip "no fusermount3 (Debian's fuse3)"

work=$(mktemp -d)
disk=$work/disk  # what faultfs passes through
mnt=$work/mnt
mkdir "$disk" "$mnt"
pid=

unmount() {
    [ -n "$pid" ] || return 0
    fusermount3 -u "$mnt" 2>/dev/null || fusermount3 -uz "$mnt" 2>/dev/null
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
}
trap 'unmount; rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

# mount_faultfs OPTIONS: faultfs on $mnt; 1 when it does not come up.
mount_faultfs() {
    "$faultfs" "$disk" "$mnt" -f -o "auto_unmount,$1" 2>"$work/faultfs.log" &
    pid=$!
    tries=0
    until grep -q " $mnt fuse" /proc/mounts; do
        tries=$((tries + 1))
        if [ $tries -gt 100 ] || ! kill -0 "$pid" 2>/dev/null; then
            cat "$work/faultfs.log"
            unmount
            return 1
        fi
        sleep 0.05
    done
}

# 350000 lines of 121 bytes (about 40 MiB, five chunks of 8 MiB); every seventh holds TOKYO at
# bytes 9-13, from the first chunk to the last.
awk 'BEGIN { for (i = 0; i < 350000; i++)
    printf "%08d%s%-107s\n", i, (i % 7 == 3) ? "TOKYO" : "OSAKA", "line " i }' >"$work/input"
sum=$(sha256sum <"$work/input")
cat >"$work/layout.json" <<'EOF'
{
    "kelvad-layout": 1,
    "fields": [{"position": "1", "length": "8"}, {"position": "9", "length": "5"}],
    "ranks": ["1", "2"],
    "search": {"text": "TOKYO", "position": "9", "length": "5"},
    "count": "+"
}
EOF
# A good run, on the plain disk: 50000 records of 14 bytes.
"$kelvad_export" --layout "$work/layout.json" "$work/input" "$work/good" >/dev/null ||
    { echo "the run on the plain disk failed"; exit 1; }

failures=0
fail() {
    echo "FAIL $name: $*"
    sed 's/^/    stderr: /' "$work/stderr"
    failures=$((failures + 1))
}

# run NAME INPUT OUTPUT: kelvad-export from the mount's INPUT into OUTPUT; sets $rc, stderr in
# $work/stderr. The input's bytes must be the same afterwards.
run() {
    name=$1
    timeout 60 "$kelvad_export" --layout "$work/layout.json" "$mnt/$2" "$mnt/$3" >/dev/null \
        2>"$work/stderr"
    rc=$?
    echo "$name: exit $rc, $(tr '\n' ' ' <"$work/stderr")"
    [ "$(sha256sum <"$disk/$2")" = "$sum" ] || fail "the input changed"
}

# said TEXT: stderr holds TEXT.
said() {
    grep -qF "$1" "$work/stderr" || fail "stderr does not say $1"
}

# whole_records FILE: FILE is missing or the first whole records of the good run.
whole_records() {
    [ -e "$1" ] || return 0
    size=$(wc -c <"$1")
    [ $((size % 14)) -eq 0 ] || fail "the output ends inside a record ($size bytes)"
    head -c "$size" "$work/good" | cmp -s - "$1" ||
        fail "the output is not the first records of a good run"
    [ "$size" -lt "$(wc -c <"$work/good")" ] || fail "the output holds records past the error"
}

for keep in 1 0; do
    workers="all workers"
    [ $keep = 1 ] || workers="one worker"
    # Reads of files named broken* fail from 32 MiB on, in the fourth chunk.
    if ! mount_faultfs "keep_cache=$keep,eio_from=33554432,eio_name=broken"; then
        [ $keep = 0 ] || skip "faultfs does not mount here (no permission for FUSE?)"
        echo "faultfs did not mount again"
        exit 1
    fi

    cp "$work/input" "$disk/broken.txt"
    [ $keep = 0 ] || cat "$mnt/broken.txt" >/dev/null 2>&1  # into the page cache, up to the error
    run "read error, $workers" broken.txt out.txt
    [ $rc -eq 3 ] || fail "exit $rc, not 3"
    said "読み込みエラーが発生しました"
    whole_records "$disk/out.txt"
    rm -f "$disk/broken.txt" "$disk/out.txt"

    cp "$work/input" "$disk/input.txt"
    ln "$mnt/input.txt" "$mnt/link.txt"
    [ $keep = 0 ] || cat "$mnt/input.txt" >/dev/null
    run "output a hard link of the input, $workers" input.txt link.txt
    if [ $rc -eq 0 ]; then
        cmp -s "$work/good" "$disk/link.txt" || fail "the link's name does not hold the output"
    else
        [ $rc -eq 4 ] || fail "exit $rc, neither 4 nor 0"
        said "読み込み中のFileには書き出せません。"
    fi
    rm -f "$disk/input.txt" "$disk/link.txt"
    unmount

    mount_faultfs "keep_cache=$keep,close_eio=1" || { echo "faultfs did not mount again"; exit 1; }
    cp "$work/input" "$disk/input.txt"
    [ $keep = 0 ] || cat "$mnt/input.txt" >/dev/null
    run "failing close, $workers" input.txt out.txt
    [ $rc -eq 5 ] || fail "exit $rc, not 5"
    said "書き込みエラーが発生しました。"
    rm -f "$disk/input.txt" "$disk/out.txt"
    unmount
done

[ $failures -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "every case as expected"
