#!/bin/sh
# Download benchmark over TLS: one file of 256 MiB served by nginx over https
# on loopback (certificate from a CA made for the run), fetched alternately
# by our DownloadFile (bench_download, progress bar included) and by curl -o,
# five times each, both trusting only that CA. Prints the median wall time of
# both, their ratio and the peak resident memory of both.
#
#     bench/download-https.sh [BUILD-DIR]     (default: build/posix)
#
# It binds port 443, so it runs itself inside a private network namespace.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
build=${1:-$here/../build/posix}
build=$(cd "$build" && pwd)
client=$build/bench/bench_download
[ -x "$client" ] || { echo "download-https.sh: $client not built" >&2; exit 1; }

enter_private_network TOLVANE_BENCH_IN_NETNS n "$0" "$build"

runs=5
address=127.66.77.89
work=$(mktemp -d /tmp/tolvane-bench-XXXXXX)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/root"
head -c $((256 * 1024 * 1024)) /dev/urandom > "$work/root/big.bin"
"$here/../tests/support/make-test-pki" "$work/pki" "$address"

start_nginx "        listen $address:443 ssl;
        ssl_certificate $work/pki/server.pem;
        ssl_certificate_key $work/pki/key.pem;
        root $work/root;
        location / { }" "https://$address/" --cacert "$work/pki/ca.pem"
export SSL_CERT_FILE=$work/pki/ca.pem

url=https://$address/big.bin
: > "$work/ours.txt"
: > "$work/curl.txt"
: > "$work/out.txt"
i=0
while [ $i -lt $runs ]; do
    rm -f "$work/ours.bin" "$work/curl.bin"
    measure "$client" "$url" "$work/ours.bin" >> "$work/ours.txt"
    cmp -s "$work/ours.bin" "$work/root/big.bin" || { echo "download-https.sh: our download differs" >&2; exit 1; }
    measure curl -s --cacert "$work/pki/ca.pem" -o "$work/curl.bin" "$url" >> "$work/curl.txt"
    cmp -s "$work/curl.bin" "$work/root/big.bin" || { echo "download-https.sh: curl's download differs" >&2; exit 1; }
    i=$((i + 1))
done
echo "our runs:"
sed 's/^/    /' "$work/out.txt"

ours_time=$(cut -d' ' -f1 "$work/ours.txt" | median)
curl_time=$(cut -d' ' -f1 "$work/curl.txt" | median)
ours_rss=$(cut -d' ' -f2 "$work/ours.txt" | sort -n | tail -1)
curl_rss=$(cut -d' ' -f2 "$work/curl.txt" | sort -n | tail -1)
echo "runs each:              $runs (alternating), file 256 MiB over https"
echo "ours wall times s:      $(cut -d' ' -f1 "$work/ours.txt" | tr '\n' ' ')"
echo "curl wall times s:      $(cut -d' ' -f1 "$work/curl.txt" | tr '\n' ' ')"
echo "median ours:            $ours_time s"
echo "median curl:            $curl_time s"
awk -v a="$ours_time" -v b="$curl_time" 'BEGIN { if (b > 0) printf "ratio ours/curl:        %.3f\n", a / b }'
echo "peak RSS ours:          $ours_rss KiB"
echo "peak RSS curl:          $curl_rss KiB"
