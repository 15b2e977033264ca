#!/bin/bash
# Update-run benchmark: whole runs of the posix Update in terminal mode (no
# person: message boxes answer themselves) against nginx on loopback, hosting
# a release made by tools/make-release, for
#   (a) one file of 256 MiB and
#   (b) 500 files of 4 KiB,
# each compared in the same run with curl fetching the same files (for (b)
# one curl process per file, as our client opens one connection per
# request). Five rounds, alternating; prints the median wall times, their
# ratio and the peak resident memory of both.
#
#     bench/update-run.sh [BUILD-DIR]     (default: build/posix)
#
# It binds port 80 and maps the update server's name in a private hosts
# file, so it runs itself inside a private network and mount namespace.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/posix}" && pwd)
[ -x "$build/Update" ] || { echo "update-run.sh: $build/Update not built" >&2; exit 1; }

if [ "${TOLVANE_BENCH_INSIDE:-}" != 1 ]; then
    flags=-nm
    [ "$(id -u)" = 0 ] || flags=-rnm
    TOLVANE_BENCH_INSIDE=1 exec unshare $flags bash "$0" "$build"
fi

runs=5
address=127.66.78.90
ip link set lo up
work=$(mktemp -d /tmp/tolvane-bench-run-XXXXXX)
trap '[ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null; sleep 0.2; rm -rf "$work"' EXIT

host=$(sed -n 's/^TOLVANE_UPDATE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
printf '127.0.0.1 localhost\n%s %s\n' "$address" "$host" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

mkdir -p "$work/big" "$work/small"
head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/big/Core.dat"
for i in $(seq -w 1 500); do head -c 4096 /dev/urandom >"$work/small/page$i.dat"; done
"$here/../tools/make-release" 2.0 "$work/big" "$work/release-big" >/dev/null
"$here/../tools/make-release" 2.0 "$work/small" "$work/release-small" >/dev/null

start_nginx() {
    local release=$1
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" && sleep 0.3
    cat >"$work/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $work/tmp;
    proxy_temp_path $work/tmp;
    fastcgi_temp_path $work/tmp;
    uwsgi_temp_path $work/tmp;
    scgi_temp_path $work/tmp;
    sendfile on;
    server {
        listen $address:80;
        include $release/nginx.conf;
    }
}
CONF
    nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log"
    local tries=0
    until curl -s -o /dev/null "http://$address/down/update.asp?ver=1.0"; do
        tries=$((tries + 1))
        [ $tries -lt 200 ] || { echo "update-run.sh: nginx did not start" >&2; exit 1; }
        sleep 0.05
    done
}

# Wall seconds and peak resident KiB of one command.
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1
    end=$(date +%s%N)
    echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }') $(cat "$work/time.txt")"
}

# A fresh installation of 1.0 holding only the updater; the run's time is
# the updater's alone, from the check to its end.
fresh_installation() {
    rm -rf "$work/install" && mkdir -p "$work/install"
    cp "$build/Update" "$work/install/"
}

# The same files fetched by curl, one process per file, in the order of the
# manifest.
write_curl_script() {
    local release=$1 name
    {
        echo "set -e"
        echo "rm -rf '$work/curl' && mkdir -p '$work/curl'"
        for name in $(ls "$release/down"); do
            echo "curl -s -f -o '$work/curl/$name' 'http://$address/down/$name'"
        done
    } >"$work/curl.sh"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

bench_case() {
    local label=$1 release=$2 tree=$3
    start_nginx "$release"
    : >"$work/ours.txt"
    : >"$work/curl.txt"
    local i
    write_curl_script "$release"
    export TOLVANE_WINDOW_DIR=$work/windows LC_ALL=C.UTF-8
    for i in $(seq $runs); do
        fresh_installation
        measure "$work/install/Update" 1.0 </dev/null >>"$work/ours.txt"
        diff -r -q "$tree" "$work/install" --exclude=Update >/dev/null ||
            { echo "update-run.sh: $label: the installation differs from the release" >&2; exit 1; }
        measure sh "$work/curl.sh" >>"$work/curl.txt"
    done
    local ours curl_time ours_rss curl_rss
    ours=$(cut -d' ' -f1 "$work/ours.txt" | median)
    curl_time=$(cut -d' ' -f1 "$work/curl.txt" | median)
    ours_rss=$(cut -d' ' -f2 "$work/ours.txt" | sort -n | tail -1)
    curl_rss=$(cut -d' ' -f2 "$work/curl.txt" | sort -n | tail -1)
    echo "== $label, $runs runs each (alternating)"
    echo "Update wall times s:   $(cut -d' ' -f1 "$work/ours.txt" | tr '\n' ' ')"
    echo "curl wall times s:     $(cut -d' ' -f1 "$work/curl.txt" | tr '\n' ' ')"
    echo "median Update:         $ours s"
    echo "median curl:           $curl_time s"
    awk -v a="$ours" -v b="$curl_time" 'BEGIN { if (b > 0) printf "ratio Update/curl:     %.3f\n", a / b }'
    echo "peak RSS Update:       $ours_rss KiB"
    echo "peak RSS curl:         $curl_rss KiB"
}

bench_case "(a) one file of 256 MiB" "$work/release-big" "$work/big"
bench_case "(b) 500 files of 4 KiB" "$work/release-small" "$work/small"
