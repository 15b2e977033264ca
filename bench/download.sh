#!/bin/sh
# Download benchmark: one file of 256 MiB served by nginx on loopback, fetched
# alternately by our DownloadFile (bench_download, progress bar included) and
# by curl -o, five times each. Prints the median wall time of both, their
# ratio and the peak resident memory of both. Ours runs twice per round: as
# the first file of a pass (no PBM_SETPOS in its first 2000 ms) and as a file
# late in a pass (the pass began 6000 ms ago, so every block sends PBM_SETPOS).
#
#     bench/download.sh [BUILD-DIR]     (default: build/posix)
#
# It binds port 80, so it runs itself inside a private network namespace.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build/posix}
build=$(cd "$build" && pwd)
client=$build/bench/bench_download
[ -x "$client" ] || { echo "download.sh: $client not built" >&2; exit 1; }

enter_private_network TOLVANE_BENCH_IN_NETNS n "$0" "$build"

runs=5
address=127.66.77.88
work=$(mktemp -d /tmp/tolvane-bench-XXXXXX)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/root"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/root/big.bin"

start_nginx "        listen $address:80;
        root $work/root;
        location / { }" "http://$address/"

url=http://$address/big.bin
: > "$work/ours.txt"
: > "$work/late.txt"
: > "$work/curl.txt"
: > "$work/out.txt"
i=0
while [ $i -lt $runs ]; do
    rm -f "$work/ours.bin" "$work/curl.bin"
    measure "$client" "$url" "$work/ours.bin" >> "$work/ours.txt"
    cmp -s "$work/ours.bin" "$work/root/big.bin" || { echo "download.sh: our download differs" >&2; exit 1; }
    rm -f "$work/ours.bin"
    measure "$client" "$url" "$work/ours.bin" 6000 >> "$work/late.txt"
    cmp -s "$work/ours.bin" "$work/root/big.bin" || { echo "download.sh: our download differs" >&2; exit 1; }
    rm -f "$work/ours.bin"
    measure curl -s -o "$work/curl.bin" "$url" >> "$work/curl.txt"
    cmp -s "$work/curl.bin" "$work/root/big.bin" || { echo "download.sh: curl's download differs" >&2; exit 1; }
    i=$((i + 1))
done
echo "our runs (first file, late file):"
sed 's/^/    /' "$work/out.txt"

ours_time=$(cut -d' ' -f1 "$work/ours.txt" | median)
curl_time=$(cut -d' ' -f1 "$work/curl.txt" | median)
late_time=$(cut -d' ' -f1 "$work/late.txt" | median)
ours_rss=$(cut -d' ' -f2 "$work/ours.txt" "$work/late.txt" | sort -n | tail -1)
curl_rss=$(cut -d' ' -f2 "$work/curl.txt" | sort -n | tail -1)
echo "runs each:              $runs (alternating), file 256 MiB"
echo "ours wall times s:      $(cut -d' ' -f1 "$work/ours.txt" | tr '\n' ' ')"
echo "ours late wall times s: $(cut -d' ' -f1 "$work/late.txt" | tr '\n' ' ')"
echo "curl wall times s:      $(cut -d' ' -f1 "$work/curl.txt" | tr '\n' ' ')"
echo "median ours:            $ours_time s"
echo "median ours late:       $late_time s"
echo "median curl:            $curl_time s"
awk -v a="$ours_time" -v l="$late_time" -v b="$curl_time" 'BEGIN {
    if (b > 0) printf "ratio ours/curl:        %.3f, late %.3f (target <= 1.10)\n", a / b, l / b }'
echo "peak RSS ours:          $ours_rss KiB"
echo "peak RSS curl:          $curl_rss KiB"
