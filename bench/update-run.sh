#!/bin/bash
# Update-run benchmark: whole runs of the updater against nginx on loopback,
# hosting a release made by tools/make-release, for
#   (a) one file of 256 MiB and
#   (b) 500 files of 4 KiB,
# each compared in the same run with curl fetching the same files:
#   - the posix Update in terminal mode (no person: message boxes answer
#     themselves), in both cases;
#   - for (b) also Update.exe under Wine, on an Xvfb display, against the
#     same nginx (skipped, with a note, when Wine or the win32 build is
#     missing);
#   - curl as one process for all URLs over one kept-alive connection: the
#     client a user would pick, and the reference of the ratios;
#   - for (b) also curl as one process per file, as our client opens one
#     connection per request;
#   - for (b) also curl as one process made to do what our client must: two
#     requests per file (the size probe and the download), each on a
#     connection of its own, and every file flushed to the disk before the
#     installation (coreutils sync FILE...). It is the floor of that pattern
#     on this machine.
# Five rounds, alternating; prints the median wall times, their ratios to
# the reference and the peak resident memory of each.
#
#     bench/update-run.sh [BUILD-DIR [WIN32-BUILD-DIR]]
#         (defaults: build/posix, build/win32)
#     TOLVANE_BENCH_CASES="b"     only the named cases (default "a b")
#     TOLVANE_BENCH_RUNS=n        rounds (default 5)
#     TOLVANE_BENCH_REPLACE=1     every file replaces an installed one of the
#                                 same size (default: all files are new)
#     TOLVANE_BENCH_SYNCS=1       also counts the posix row's fsync and
#                                 fdatasync calls (strace; it slows that row)
#
# It binds port 80 and maps the update server's name in a private hosts
# file, so it runs itself inside a private network and mount namespace.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=common.sh
. "$here/common.sh"
build=$(cd "${1:-$here/../build/posix}" && pwd)
win32=$(cd "${2:-$here/../build/win32}" 2>/dev/null && pwd || echo "${2:-$here/../build/win32}")
[ -x "$build/Update" ] || { echo "update-run.sh: $build/Update not built" >&2; exit 1; }

enter_private_network TOLVANE_BENCH_INSIDE nm bash "$0" "$build" "$win32"

runs=${TOLVANE_BENCH_RUNS:-5}
cases=${TOLVANE_BENCH_CASES:-a b}
address=127.66.78.90
work=$(mktemp -d /tmp/tolvane-bench-run-XXXXXX)
cleanup() {
    stop_nginx
    if [ -n "${wine_prefix_ours:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
    fi
    [ -n "${WINE_PIDS[*]:-}" ] && kill "${WINE_PIDS[@]}" 2>/dev/null
    sleep 0.2
    rm -rf "$work"
}
trap cleanup EXIT

host=$(sed -n 's/^TOLVANE_UPDATE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
{
    printf '127.0.0.1 localhost\n%s %s\n' "$address" "$host"
    if [ -f "$win32/CMakeCache.txt" ]; then
        printf '%s %s\n' "$address" "$(sed -n 's/^TOLVANE_UPDATE_HOST:[A-Z]*=//p' "$win32/CMakeCache.txt")"
    fi
} | awk '!seen[$0]++' >"$work/hosts"  # both builds may name the same server
mount --bind "$work/hosts" /etc/hosts

case " $cases " in *" a "*)
    mkdir -p "$work/big"
    head -c $((256 * 1024 * 1024)) /dev/urandom >"$work/big/Core.dat"
    "$here/../tools/make-release" 2.0 "$work/big" "$work/release-big" >/dev/null ;;
esac
case " $cases " in *" b "*)
    mkdir -p "$work/small"
    for i in $(seq -w 1 500); do head -c 4096 /dev/urandom >"$work/small/page$i.dat"; done
    "$here/../tools/make-release" 2.0 "$work/small" "$work/release-small" >/dev/null ;;
esac

# A Wine prefix of the benchmark's own, the tests' way (scripts/wine-env):
# virtual desktop on an Xvfb display, and a wineserver that stays for the
# whole benchmark inside this namespace, so each run pays only for the
# program's own start. Sets wine_note when Wine cannot run.
wine_ready=
wine_note=
setup_wine() {
    [ -f "$win32/Update.exe" ] || { wine_note="$win32/Update.exe not built"; return; }
    command -v wine >/dev/null && command -v Xvfb >/dev/null || { wine_note="wine or Xvfb missing"; return; }
    export TOLVANE_WINE_RUN=$work/wine TOLVANE_WIN32_BUILD=$win32
    # shellcheck source=../scripts/wine-env
    . "$here/../scripts/wine-env"
    WINE_PIDS=()
    TEST_DIR=$work/wine/bench
    mkdir -p "$TEST_DIR"
    ( wine_make_prefix ) >"$work/wine-prefix.log" 2>&1 || { wine_note="no Wine prefix: $(tail -1 "$work/wine-prefix.log")"; return; }
    export WINEPREFIX=$WINE_BASE_PREFIX
    wine_prefix_ours=1
    # Wine's locale is for the Wine rows only.
    wine_locales=$LOCPATH
    unset LOCPATH
    wine_start_display >"$work/wine-display.log" 2>&1
    LOCPATH=$wine_locales LC_ALL=zh_CN.UTF-8 wineserver -p >/dev/null 2>&1
    # Wine ends its desktop a while after the last program has gone, and a
    # program that starts meanwhile gets no window and ends at once. The
    # test reader, under a title the updater never asks to quit, keeps it.
    mkdir -p "$WINEPREFIX/drive_c/keeper"
    cp "$win32/tests/reader/Quillo.exe" "$WINEPREFIX/drive_c/keeper/"
    LOCPATH=$wine_locales LC_ALL=zh_CN.UTF-8 wine 'C:\keeper\Quillo.exe' desktop-keeper >/dev/null 2>&1 &
    WINE_PIDS+=($!)
    LOCPATH=$wine_locales LC_ALL=zh_CN.UTF-8 wine "$win32/tests/wine/driver.exe" wait "Tolvane desktop-keeper" 30000 \
        >/dev/null 2>&1 || { wine_note="the test reader does not start under Wine"; return; }
    wine_install=$WINEPREFIX/drive_c/bench
    wine_ready=1
}

# A fresh installation of 1.0 holding only the updater; the run's time is
# the updater's alone, from the check to its end.
fresh_installation() {
    rm -rf "$work/install" && mkdir -p "$work/install"
    old_files "$work/install"
    cp "$build/Update" "$work/install/"
}

fresh_wine_installation() {
    rm -rf "$wine_install" && mkdir -p "$wine_install"
    old_files "$wine_install"
    cp "$win32/Update.exe" "$wine_install/"
}

# With TOLVANE_BENCH_REPLACE=1, an old file of the same size for every file
# of the case's tree ($tree).
old_files() {
    [ "${TOLVANE_BENCH_REPLACE:-}" = 1 ] || return 0
    cp -r "$old_tree/." "$1/"
}

# The same files fetched by curl, in the order of the manifest: one process
# per file, and one process for all of them over one kept-alive connection.
write_curl_scripts() {
    local release=$1 name
    {
        echo "set -e"
        echo "rm -rf '$work/curl' && mkdir -p '$work/curl'"
        for name in $(ls "$release/down"); do
            echo "curl -s -f -o '$work/curl/$name' 'http://$address/down/$name'"
        done
    } >"$work/curl.sh"
    {
        for name in $(ls "$release/down"); do
            printf 'url = "http://%s/down/%s"\noutput = "%s/curl/%s"\n' "$address" "$name" "$work" "$name"
        done
    } >"$work/curl-urls.txt"
    {
        echo "set -e"
        echo "rm -rf '$work/curl' && mkdir -p '$work/curl'"
        echo "curl -s -f -K '$work/curl-urls.txt'"
    } >"$work/curl-one.sh"
    {
        for name in $(ls "$release/down"); do
            printf 'url = "http://%s/down/%s"\noutput = "/dev/null"\n' "$address" "$name"
            printf 'url = "http://%s/down/%s"\noutput = "%s/curl/%s"\n' "$address" "$name" "$work" "$name"
        done
    } >"$work/curl-pattern-urls.txt"
    {
        echo "set -e"
        echo "rm -rf '$work/curl' && mkdir -p '$work/curl'"
        echo "curl -s -f -H 'Connection: close' -K '$work/curl-pattern-urls.txt'"
        echo "sync '$work/curl/'* '$work/curl'"
    } >"$work/curl-pattern.sh"
}

# bench_case LABEL RELEASE TREE ROW...: every round runs each row once, in
# the order given; a row is one of
#   posix   build/posix/Update in terminal mode
#   wine    Update.exe under Wine
#   curl1   one curl process, all URLs over one kept-alive connection (the reference)
#   curlN   one curl process per file
#   curlP   one curl process with our pattern: two connections per file, each file flushed
bench_case() {
    local label=$1 release=$2 tree=$3
    shift 3
    local rows=("$@") row i
    old_tree=$work/old-$(basename "$tree")
    if [ "${TOLVANE_BENCH_REPLACE:-}" = 1 ] && [ ! -d "$old_tree" ]; then
        mkdir -p "$old_tree"
        for name in $(ls "$tree"); do
            head -c "$(stat -c %s "$tree/$name")" /dev/urandom >"$old_tree/$name"
        done
    fi
    start_nginx "        listen $address:80;
        include $release/nginx.conf;" "http://$address/down/update.asp?ver=1.0"
    write_curl_scripts "$release"
    for row in "${rows[@]}"; do : >"$work/row-$row.txt"; done
    export TOLVANE_WINDOW_DIR=$work/windows LC_ALL=C.UTF-8
    for i in $(seq $runs); do
        for row in "${rows[@]}"; do
            case $row in
            posix)
                fresh_installation
                measure "$work/install/Update" 1.0 </dev/null >>"$work/row-$row.txt"
                diff -r -q "$tree" "$work/install" --exclude=Update --exclude=Update.log >"$work/diff.txt" ||
                    { echo "update-run.sh: $label: the installation differs from the release:" >&2; head "$work/diff.txt" >&2; exit 1; }
                if [ "${TOLVANE_BENCH_SYNCS:-}" = 1 ] && [ "$i" = 1 ]; then
                    fresh_installation
                    strace -f -c -e trace=fsync,fdatasync -o "$work/syncs.txt" "$work/install/Update" 1.0 \
                        </dev/null >/dev/null 2>&1
                    echo "== $label: the posix run's syncs"
                    grep -E 'fsync|fdatasync|total' "$work/syncs.txt"
                fi
                ;;
            wine)
                # The first program of a new prefix also starts the desktop
                # and Wine's own services, which a user's system has running
                # already: one unmeasured run first.
                if [ "$i" = 1 ]; then
                    fresh_wine_installation
                    env LOCPATH="$wine_locales" LC_ALL=zh_CN.UTF-8 timeout 300 wine 'C:\bench\Update.exe' 1.0 \
                        </dev/null >/dev/null 2>&1 || true
                fi
                fresh_wine_installation
                measure env LOCPATH="$wine_locales" LC_ALL=zh_CN.UTF-8 timeout 300 wine 'C:\bench\Update.exe' 1.0 \
                    </dev/null >>"$work/row-$row.txt"
                # Should Wine fail to start the program, the round is named
                # and left out rather than counted.
                if ! diff -r -q "$tree" "$wine_install" --exclude=Update.exe --exclude=Update.log >"$work/diff.txt"; then
                    echo "update-run.sh: $label, round $i: the Wine installation differs from the release" \
                        "after $(tail -1 "$work/row-$row.txt" | cut -d' ' -f1) s ($(grep -c . "$work/diff.txt") files);" \
                        "the round is left out" >&2
                    sed -i '$d' "$work/row-$row.txt"
                fi ;;
            curl1)
                measure sh "$work/curl-one.sh" >>"$work/row-$row.txt"
                diff -r -q "$tree" "$work/curl" >"$work/diff.txt" ||
                    { echo "update-run.sh: $label: curl's files differ from the release:" >&2; head "$work/diff.txt" >&2; exit 1; } ;;
            curlN)
                measure sh "$work/curl.sh" >>"$work/row-$row.txt" ;;
            curlP)
                measure sh "$work/curl-pattern.sh" >>"$work/row-$row.txt"
                diff -r -q "$tree" "$work/curl" >"$work/diff.txt" ||
                    { echo "update-run.sh: $label: curl's files differ from the release:" >&2; head "$work/diff.txt" >&2; exit 1; } ;;
            esac
        done
    done
    local reference
    reference=$(cut -d' ' -f1 "$work/row-curl1.txt" | median)
    echo "== $label, $runs runs each (alternating)"
    for row in "${rows[@]}"; do
        local name times value rss
        case $row in
        posix) name="Update (posix)" ;;
        wine) name="Update.exe (Wine)" ;;
        curl1) name="curl, one process" ;;
        curlN) name="curl, one per file" ;;
        curlP) name="curl, our pattern" ;;
        esac
        times=$(cut -d' ' -f1 "$work/row-$row.txt" | tr '\n' ' ')
        value=$(cut -d' ' -f1 "$work/row-$row.txt" | median)
        rss=$(cut -d' ' -f2 "$work/row-$row.txt" | sort -n | tail -1)
        printf '%-20s median %7.3f s  ratio to one curl %6.3f  peak RSS %7s KiB  (%s)\n' "$name" "$value" \
            "$(awk -v a="$value" -v b="$reference" 'BEGIN { print (b > 0 ? a / b : 0) }')" "$rss" "${times% }"
    done
}

for c in $cases; do
    case $c in
    a) bench_case "(a) one file of 256 MiB" "$work/release-big" "$work/big" posix curl1 ;;
    b)
        setup_wine
        if [ -n "$wine_ready" ]; then
            bench_case "(b) 500 files of 4 KiB" "$work/release-small" "$work/small" posix wine curl1 curlN curlP
        else
            echo "update-run.sh: no Wine row: $wine_note" >&2
            bench_case "(b) 500 files of 4 KiB" "$work/release-small" "$work/small" posix curl1 curlN curlP
        fi ;;
    esac
done
