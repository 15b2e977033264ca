#!/bin/bash
# How long tools/make-release takes for a tree of many small files, plain
# and signed with a chain of one earlier release. An optional argument names
# another copy of the tool to measure side by side, e.g. an older one:
#
#   bench/make-release.sh [OTHER_TOOL]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tolvane-bench-release.XXXXXX)
trap 'rm -rf "$work"' EXIT
count=${TOLVANE_BENCH_FILES:-500}

mkdir -p "$work/tree/Bin" "$work/tree/Plus"
for i in $(seq "$count"); do
    case $((i % 3)) in
        0) dir=Bin ;;
        1) dir=Plus ;;
        *) dir=. ;;
    esac
    head -c 4096 /dev/urandom >"$work/tree/$dir/file$i.dat"
done
openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem"

measure() {
    local tool=$1 label=$2 start end
    rm -rf "$work/r1" "$work/r2"
    "$tool" 1.0 "$work/tree" "$work/r1" >/dev/null
    start=$(date +%s.%N)
    "$tool" 2.0 "$work/tree" "$work/plain" >/dev/null
    end=$(date +%s.%N)
    echo "$label: plain, $count files: $(echo "$end - $start" | bc) s"
    start=$(date +%s.%N)
    "$tool" --sign "$work/key.pem" --previous "$work/r1" 2.0 "$work/tree" "$work/r2" >/dev/null
    end=$(date +%s.%N)
    echo "$label: signed with one earlier release, $count files: $(echo "$end - $start" | bc) s"
    rm -rf "$work/plain"
}

measure "$here/../tools/make-release" "this tool"
[ $# -eq 0 ] || measure "$1" "$1"
