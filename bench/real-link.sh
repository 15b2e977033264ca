#!/bin/bash
# Real-link benchmark: whole runs of the updater over a link with a 50 ms
# round trip, as our readers far from the vendor's server have, against curl
# fetching the same files over the same link. This kernel has no netem, so the
# link is two network namespaces joined by a vde_switch hub and a wirefilter
# that delays every frame by 25 ms each way (and, for the large file, holds the
# link to 2.5 MB/s): nginx on one side, the clients on the other.
#   (a) 100 files of 4 KiB: Update (posix) against curl as a browser fetches,
#       6 kept-alive connections in parallel (-Z --parallel-max 6), and curl
#       one file after another over one connection;
#   (b) one file of 16 MiB at 2.5 MB/s: Update against curl -o;
#   (c) the vendor's egress, nginx's $bytes_sent summed over a whole run, for a
#       release of 100 files of 4 KiB and two of 8 MiB, unsigned and signed,
#       against the payload.
# Prints the median wall times of each row, their ratios and the egress.
#
#     bench/real-link.sh [BUILD-DIR]      (default: build/posix)
#     TOLVANE_BENCH_CASES="a c"           only the named cases (default "a b c")
#     TOLVANE_BENCH_RUNS=n                rounds (default 3)
#
# It makes tap devices and namespaces and binds port 80, so it runs itself
# inside a private network and mount namespace (as root: tap devices need it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
# shellcheck source=link.sh
. "$here/link.sh"
link_begin link "${1:-}"
cases=${TOLVANE_BENCH_CASES:-a b c}

make_link

nginx_http='log_format sent "$bytes_sent $request_uri";'

make_tree() {
    local tree=$1 count=$2 size=$3 name=${4:-page}
    mkdir -p "$tree"
    for i in $(seq -w 1 "$count"); do head -c "$size" /dev/urandom >"$tree/$name$i.dat"; done
}

# row NAME COMMAND...: one measured run on the client's side, its wall time
# appended to the row.
row() {
    local name=$1
    shift
    measure ip netns exec "$client_ns" "$@" >>"$work/row-$name.txt"
}

fresh_installation() {
    rm -rf "$work/install" && mkdir -p "$work/install"
    cp "$1" "$work/install/Update"
}

run_update() {
    fresh_installation "$1"
    row "$2" "$work/install/Update" 1.0 </dev/null
    diff -r -q "$3" "$work/install" --exclude=Update --exclude=Update.log --exclude=Update.release >"$work/diff.txt" ||
        { echo "real-link.sh: the installation differs from the release:" >&2; head "$work/diff.txt" >&2; exit 1; }
}

report() {
    local label=$1 reference=$2
    shift 2
    local ref name value
    ref=$(cut -d' ' -f1 "$work/row-$reference.txt" | median)
    echo "== $label, $runs runs each (alternating)"
    for name in "$@"; do
        value=$(cut -d' ' -f1 "$work/row-$name.txt" | median)
        printf '%-28s median %7.3f s  ratio to %s %6.3f  (%s)\n' "$name" "$value" "$reference" \
            "$(awk -v a="$value" -v b="$ref" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
            "$(cut -d' ' -f1 "$work/row-$name.txt" | tr '\n' ' ' | sed 's/ $//')"
    done
}

: >"$work/out.txt"
export TOLVANE_WINDOW_DIR=$work/windows LC_ALL=C.UTF-8

case " $cases " in *" a "*)
    make_tree "$work/small" 100 4096
    "$here/../tools/make-release" 1.1 "$work/small" "$work/release-small" >/dev/null
    urls=
    for name in $(ls "$work/small"); do urls="$urls http://$server/down/$name"; done
    start_link
    serve "$work/release-small"
    for row in ours curl-parallel curl-one; do : >"$work/row-$row.txt"; done
    for _ in $(seq "$runs"); do
        run_update "$build/Update" ours "$work/small"
        rm -rf "$work/curl" && mkdir -p "$work/curl"
        # shellcheck disable=SC2086
        (cd "$work/curl" && row curl-parallel curl -s -f -Z --parallel-max 6 --remote-name-all $urls)
        rm -rf "$work/curl" && mkdir -p "$work/curl"
        # shellcheck disable=SC2086
        (cd "$work/curl" && row curl-one curl -s -f --remote-name-all $urls)
        diff -r -q "$work/small" "$work/curl" >/dev/null || { echo "real-link.sh: curl's files differ" >&2; exit 1; }
    done
    report "(a) 100 files of 4 KiB, 50 ms round trip" curl-parallel ours curl-parallel curl-one ;;
esac

case " $cases " in *" b "*)
    make_tree "$work/big" 1 $((16 * 1024 * 1024)) Core
    "$here/../tools/make-release" 1.1 "$work/big" "$work/release-big" >/dev/null
    start_link -b 2500000
    serve "$work/release-big"
    for row in ours-16MiB curl-16MiB; do : >"$work/row-$row.txt"; done
    for _ in $(seq "$runs"); do
        run_update "$build/Update" ours-16MiB "$work/big"
        rm -f "$work/curl.bin"
        row curl-16MiB curl -s -f -o "$work/curl.bin" "http://$server/down/Core1.dat"
        cmp -s "$work/curl.bin" "$work/big/Core1.dat" || { echo "real-link.sh: curl's file differs" >&2; exit 1; }
    done
    report "(b) one file of 16 MiB at 2.5 MB/s, 50 ms round trip" curl-16MiB ours-16MiB curl-16MiB ;;
esac

case " $cases " in *" c "*)
    mkdir -p "$work/mixed"
    make_tree "$work/mixed" 100 4096
    make_tree "$work/mixed" 2 $((8 * 1024 * 1024)) Large
    "$here/../tools/make-release" 1.1 "$work/mixed" "$work/release-mixed" >/dev/null
    "$here/../tools/make-release" --sign "$build/test-release-key.pem" 1.1 "$work/mixed" "$work/release-signed" \
        >/dev/null
    payload=$(cat "$work/mixed"/* | wc -c)
    start_link
    echo "== (c) vendor egress (nginx \$bytes_sent over one whole run), payload $payload bytes"
    for kind in unsigned signed; do
        program=$build/Update release=$work/release-mixed
        [ $kind = unsigned ] || { program=$build/signed/Update; release=$work/release-signed; }
        serve "$release"
        : >"$work/sent.log"
        : >"$work/row-egress.txt"
        run_update "$program" egress "$work/mixed"
        stop_nginx
        awk -v payload="$payload" -v kind="$kind" '
            { all += $1; if ($2 !~ /update\.asp/) files += $1; n++ }
            END { printf "%-9s %d requests, sent %d bytes (files %d): %.3f x the payload\n",
                  kind, n, all, files, all / payload }' "$work/sent.log"
    done ;;
esac
