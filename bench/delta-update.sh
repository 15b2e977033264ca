#!/bin/bash
# Delta benchmark: the update of a 2.1.0 installation to 2.2.0, made with
# --previous 2.1.0, where the 64 MiB Plus/Data has 1 MiB of new bytes in its
# middle and two small text files change. Over the real link of
# bench/real-link.sh (50 ms round trip, 2.5 MB/s), the posix Update installs
# it (as bench/update-run.sh runs it) from the release as the tool made it,
# with deltas offered, and from the same release whose 2.1.0 manifest has the
# delta pieces taken out, which every updater fetches whole. Prints, for
# each, the bytes nginx sent for files (its $body_bytes_sent of every /down/
# request but the check) against the bytes that changed, and the median wall
# time of the runs. An updater that does not apply deltas fetches the whole
# files either way.
#
#     bench/delta-update.sh [BUILD-DIR]      (default: build/posix)
#     TOLVANE_BENCH_RUNS=n                   rounds (default 3)
#
# It makes tap devices and namespaces and binds port 80, so it runs itself
# inside a private network and mount namespace (as root: tap devices need it).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
# shellcheck source=link.sh
. "$here/link.sh"
link_begin delta "${1:-}" xdelta3

# The two versions' trees.
mib=$((1024 * 1024))
mkdir -p "$work/tree-2.1.0/Plus" "$work/tree-2.2.0/Plus"
head -c $((64 * mib)) /dev/urandom >"$work/tree-2.1.0/Plus/Data"
seq 1 400 | sed 's/^/Tolvane 2.1.0, line /' >"$work/tree-2.1.0/readme.txt"
seq 1 200 | sed 's/^/note /' >"$work/tree-2.1.0/notes.txt"
{
    head -c $((32 * mib)) "$work/tree-2.1.0/Plus/Data"
    head -c $mib /dev/urandom
    tail -c $((31 * mib)) "$work/tree-2.1.0/Plus/Data"
} >"$work/tree-2.2.0/Plus/Data"
sed 's/2\.1\.0/2.2.0/' "$work/tree-2.1.0/readme.txt" >"$work/tree-2.2.0/readme.txt"
{ cat "$work/tree-2.1.0/notes.txt"; echo "note added in 2.2.0"; } >"$work/tree-2.2.0/notes.txt"
changed=$((mib + $(cat "$work/tree-2.2.0/readme.txt" "$work/tree-2.2.0/notes.txt" | wc -c)))

"$here/../tools/make-release" 2.1.0 "$work/tree-2.1.0" "$work/release-2.1.0" >/dev/null
"$here/../tools/make-release" --previous "$work/release-2.1.0" 2.2.0 "$work/tree-2.2.0" "$work/release-2.2.0" \
    >"$work/tool.out"
manifest=$work/release-2.2.0/manifests/2.1.0.txt
cp "$manifest" "$work/with-deltas.txt"
# The same manifest without the pieces that offer deltas (names with ":"),
# and without their digests and sizes at the same places.
awk -F '|' -v OFS='|' '{
    count = split($2, names, ",")
    split($3, digests, ",")
    split($4, sizes, ",")
    $2 = $3 = $4 = ""
    for (i = 1; i < count; i++) {
        if (index(names[i], ":")) continue
        $2 = $2 names[i] ","
        $3 = $3 digests[i] ","
        $4 = $4 sizes[i] ","
    }
    print
}' "$work/with-deltas.txt" >"$work/whole.txt"
echo "== the 2.1.0 manifest's delta pieces, each with the delta's size:"
awk -F '|' '{
    count = split($2, names, ",")
    split($4, sizes, ",")
    for (i = 1; i < count; i++) if (index(names[i], ":")) { print names[i] "  " sizes[i]; offered += sizes[i] }
    print offered ? "in all " offered " bytes" : "(none)"
}' "$work/with-deltas.txt"

check_installation() {
    diff -r -q "$work/tree-2.2.0" "$work/install" --exclude=Update --exclude=Update.log --exclude=Update.release \
        >"$work/diff.txt" ||
        { echo "delta-update.sh: the installation differs from 2.2.0:" >&2; head "$work/diff.txt" >&2; exit 1; }
}

make_link
start_link -b 2500000
nginx_http='log_format sent "$body_bytes_sent $request_uri";'
serve "$work/release-2.2.0"
: >"$work/out.txt"
export TOLVANE_WINDOW_DIR=$work/windows LC_ALL=C.UTF-8
for form in with-deltas whole; do : >"$work/row-$form.txt"; : >"$work/bytes-$form.txt"; done
for _ in $(seq "$runs"); do
    for form in with-deltas whole; do
        cp "$work/$form.txt" "$manifest"
        rm -rf "$work/install" && cp -r "$work/tree-2.1.0" "$work/install" && cp "$build/Update" "$work/install/"
        : >"$work/sent.log"
        measure ip netns exec "$client_ns" "$work/install/Update" 2.1.0 </dev/null >>"$work/row-$form.txt"
        check_installation
        awk '$2 ~ /^\/down\// && $2 !~ /^\/down\/update\.asp/ { files += $1 } END { print files + 0 }' \
            "$work/sent.log" >>"$work/bytes-$form.txt"
    done
done

echo "== 2.1.0 to 2.2.0 over 50 ms and 2.5 MB/s, $runs runs each (alternating); changed: $changed bytes"
whole=$(median <"$work/row-whole.txt")
for form in with-deltas whole; do
    bytes=$(median <"$work/bytes-$form.txt")
    time=$(cut -d' ' -f1 "$work/row-$form.txt" | median)
    printf '%-12s files sent %10d bytes, %7.2f x the changed bytes; median %7.3f s, %5.3f x the whole files (%s)\n' \
        "$form" "$bytes" "$(awk -v a="$bytes" -v b="$changed" 'BEGIN { print a / b }')" "$time" \
        "$(awk -v a="$time" -v b="$whole" 'BEGIN { print (b > 0 ? a / b : 0) }')" \
        "$(cut -d' ' -f1 "$work/row-$form.txt" | tr '\n' ' ' | sed 's/ $//')"
done
