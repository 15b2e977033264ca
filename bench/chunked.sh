#!/bin/sh
# Chunked download benchmark: one file of 128 MiB on loopback, served by nginx
# once with its length and once chunked (ssi), fetched alternately by our
# DownloadFile (bench_download, progress bar included) and by curl -o, five
# times each. Prints the median wall times, the ratios ours/curl for both
# forms and ours chunked/ours with length, and the peak resident memory.
#
#     bench/chunked.sh [BUILD-DIR]     (default: build/posix)
#
# It binds port 80, so it runs itself inside a private network namespace.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build/posix}
build=$(cd "$build" && pwd)
client=$build/bench/bench_download
[ -x "$client" ] || { echo "chunked.sh: $client not built" >&2; exit 1; }

enter_private_network TOLVANE_BENCH_IN_NETNS n "$0" "$build"

runs=5
address=127.66.77.89
work=$(mktemp -d /tmp/tolvane-bench-XXXXXX)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/root/plain" "$work/root/chunked"
head -c $((128 * 1024 * 1024)) /dev/urandom > "$work/root/plain/big.bin"
ln "$work/root/plain/big.bin" "$work/root/chunked/big.bin"

start_nginx "        listen $address:80;
        root $work/root;
        location /plain/ { }
        location /chunked/ { ssi on; ssi_types *; }" "http://$address/plain/"
curl -s -D - -o /dev/null "http://$address/chunked/big.bin" | grep -qi '^Transfer-Encoding: chunked' ||
    { echo "chunked.sh: the chunked form is not chunked" >&2; exit 1; }

for name in ours-plain ours-chunked curl-plain curl-chunked; do : > "$work/$name.txt"; done
: > "$work/out.txt"
i=0
while [ $i -lt $runs ]; do
    for form in plain chunked; do
        url=http://$address/$form/big.bin
        rm -f "$work/got.bin"
        measure "$client" "$url" "$work/got.bin" >> "$work/ours-$form.txt"
        cmp -s "$work/got.bin" "$work/root/plain/big.bin" || { echo "chunked.sh: our $form download differs" >&2; exit 1; }
        rm -f "$work/got.bin"
        measure curl -s -o "$work/got.bin" "$url" >> "$work/curl-$form.txt"
        cmp -s "$work/got.bin" "$work/root/plain/big.bin" || { echo "chunked.sh: curl's $form download differs" >&2; exit 1; }
    done
    i=$((i + 1))
done

for name in ours-plain ours-chunked curl-plain curl-chunked; do
    echo "$name wall times s: $(cut -d' ' -f1 "$work/$name.txt" | tr '\n' ' ')"
done
op=$(cut -d' ' -f1 "$work/ours-plain.txt" | median)
oc=$(cut -d' ' -f1 "$work/ours-chunked.txt" | median)
cp=$(cut -d' ' -f1 "$work/curl-plain.txt" | median)
cc=$(cut -d' ' -f1 "$work/curl-chunked.txt" | median)
echo "runs each: $runs (alternating), file 128 MiB"
echo "median s: ours plain $op, ours chunked $oc, curl plain $cp, curl chunked $cc"
awk -v op="$op" -v oc="$oc" -v cp="$cp" -v cc="$cc" 'BEGIN {
    printf "ratio ours/curl: plain %.3f, chunked %.3f; ours chunked/plain %.3f\n", op / cp, oc / cc, oc / op }'
echo "peak RSS KiB: ours plain $(cut -d' ' -f2 "$work/ours-plain.txt" | sort -n | tail -1)," \
    "ours chunked $(cut -d' ' -f2 "$work/ours-chunked.txt" | sort -n | tail -1)," \
    "curl chunked $(cut -d' ' -f2 "$work/curl-chunked.txt" | sort -n | tail -1)"
