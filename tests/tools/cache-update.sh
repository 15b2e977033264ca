#!/bin/bash
# Whole updates through a cache in front of the update server, as a vendor
# who outgrew one server runs it: nginx serves what tools/make-release wrote,
# with the release's own nginx.conf, and varnish (scripts/varnish-env) sits
# between it and the posix Update, unsigned (build/posix) and signed
# (build/posix-signed, built here with a key made for the run). Releases
# 2.1.0, 2.2.0 and 2.3.0 of a reader with Quillo.exe, Config.ini, Bin/Core,
# Plus/Dict and Plus/Skin; from 2.2.0 to 2.3.0 only Config.ini and Plus/Skin
# change, each keeping its length.
#
# Scenes, in both builds: a cache whose key leaves out the query string and
# one with varnish's own key, where a 2.2.0 installation updates and then a
# 2.1.0 one; and 2.2.0 served through the cache, then 2.3.0 published and the
# check purged. Every run must end wholly 2.3.0, and the origin must send
# each file's bytes once per cache. Then an unsigned build refuses an
# answer made for another version and a stale file of the same size.
# Runs itself in a private network and mount namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/netns-env
. "$root/scripts/netns-env"
# shellcheck source=../../scripts/varnish-env
. "$root/scripts/varnish-env"
signed_build=$root/build/posix-signed
plain_build=$root/build/posix
cache=127.89.0.$((RANDOM % 200 + 20))
origin=127.89.1.$((RANDOM % 200 + 20))

if [ -z "${TOLVANE_CACHE_INSIDE:-}" ]; then
    [ -x "$plain_build/Update" ] || { echo "build the posix preset first" >&2; exit 1; }
    work=$(mktemp -d /tmp/tolvane-cache.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem"
    mkdir -p "$signed_build"
    openssl pkey -in "$work/key.pem" -pubout -out "$signed_build/test-release-key.pem"
    cmake -S "$root" -B "$signed_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTOLVANE_UPDATE_PUBLIC_KEY="$signed_build/test-release-key.pem" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; exit 1; }
    cmake --build "$signed_build" --target Update tolvane_reader -j 8 >"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; exit 1; }
    # Both builds are copied now: another test may build the signed tree again.
    cp "$plain_build/Update" "$work/Update-unsigned"
    cp "$signed_build/Update" "$work/Update-signed"
    cp "$signed_build/tests/reader/Quillo" "$work/reader"
    host=$(sed -n 's/^TOLVANE_UPDATE_HOST:[A-Z]*=//p' "$signed_build/CMakeCache.txt")
    status=0
    export TOLVANE_CACHE_WORK=$work TOLVANE_CACHE_HOST=$host
    in_private_network TOLVANE_CACHE_INSIDE nm bash "$0" || status=$?
    exit $status
fi

work=$TOLVANE_CACHE_WORK
printf '127.0.0.1 localhost\n%s %s\n' "$cache" "$TOLVANE_CACHE_HOST" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
export TOLVANE_WINDOW_DIR=$work/windows LC_ALL=C.UTF-8
failure='升级失败，请检测网络后，重新升级...'
files="Quillo.exe Config.ini Bin/Core Plus/Dict Plus/Skin"
passed=0
failed=0

check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $what"
    fi
}

make_tree() {
    local version=$1 tree=$work/tree-$1
    mkdir -p "$tree/Bin" "$tree/Plus"
    { cat "$work/reader"; [ "$version" = 2.1.0 ] || printf '\nreader %s\n' "$version"; } >"$tree/Quillo.exe"
    chmod +x "$tree/Quillo.exe"
    printf '[Info]\r\nVer=%s\r\n' "$version" >"$tree/Config.ini"
    printf 'skin %s\r\n' "$version" >"$tree/Plus/Skin"
}
make_tree 2.1.0
echo "core 2.1.0" >"$work/tree-2.1.0/Bin/Core"
echo "dict 2.1.0" >"$work/tree-2.1.0/Plus/Dict"
make_tree 2.2.0
seq 1 20000 >"$work/tree-2.2.0/Bin/Core"
seq 1 3000 >"$work/tree-2.2.0/Plus/Dict"
make_tree 2.3.0
cp "$work/tree-2.2.0/Quillo.exe" "$work/tree-2.3.0/Quillo.exe"
cp "$work/tree-2.2.0/Bin/Core" "$work/tree-2.3.0/Bin/Core"
cp "$work/tree-2.2.0/Plus/Dict" "$work/tree-2.3.0/Plus/Dict"

# The chain of each build, as the release tool writes it.
for build in unsigned signed; do
    sign=()
    [ "$build" = unsigned ] || sign=(--sign "$work/key.pem")
    previous=()
    for version in 2.1.0 2.2.0 2.3.0; do
        "$root/tools/make-release" "${sign[@]}" "${previous[@]}" "$version" "$work/tree-$version" \
            "$work/$build/$version" >"$work/tool.out" 2>&1 || { cat "$work/tool.out"; exit 1; }
        previous=(--previous "$work/$build/$version")
    done
done

# nginx as the origin with a release's configuration; its log names each
# reply's status and body bytes. A running one is replaced, its log kept.
start_origin() {
    local release=$1 conf=$work/nginx
    stop_origin
    mkdir -p "$conf"
    cat >"$conf/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events { worker_connections 64; }
http {
    log_format sent '\$status \$body_bytes_sent \$request_method \$request_uri';
    access_log $conf/access.log sent;
    client_body_temp_path $conf/body;
    proxy_temp_path $conf/proxy;
    fastcgi_temp_path $conf/fastcgi;
    uwsgi_temp_path $conf/uwsgi;
    scgi_temp_path $conf/scgi;
    server {
        listen $origin:80;
        include "$release/nginx.conf";
    }
}
CONF
    nginx -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf"
}

stop_origin() {
    [ -f "$work/nginx/nginx.pid" ] || return 0
    kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
    rm -f "$work/nginx/nginx.pid"
    sleep 0.2
}

# A fresh cache of the given key ("path" or "default") and a fresh origin log.
start_cache() {
    varnish_stop "$work/varnish"
    mkdir -p "$work/nginx"
    : >"$work/nginx/access.log"
    varnish_start "$work/varnish" "$cache" "$origin" "$1"
}

install_at() {
    local version=$1 build=$2
    stop_readers
    rm -rf "$work/install" "$work/windows"
    cp -a "$work/tree-$version" "$work/install"
    cp "$work/Update-$build" "$work/install/Update"
    rm -f "$work/install/reader.log"
    ("$work/install/Quillo.exe" "$version" </dev/null >/dev/null 2>&1 &)
    local i
    for i in $(seq 200); do
        grep -q "^start $version " "$work/install/reader.log" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "the reader did not start" >&2
    return 1
}

stop_readers() {
    local pid
    for pid in $(sed -n 's/^start .* \([0-9][0-9]*\)$/\1/p' "$work/install/reader.log" 2>/dev/null); do
        kill -9 "$pid" 2>/dev/null || true
    done
}

wholly() {
    local version=$1 file
    for file in $files; do
        cmp -s "$work/tree-$version/$file" "$work/install/$file" || { echo "    $file is not $version's"; return 1; }
    done
}

# One run from an installed version to 2.3.0; it must end by itself with 0.
updates() {
    local what=$1 from=$2 build=$3 to=${4:-2.3.0}
    install_at "$from" "$build"
    "$work/install/Update" "$from" </dev/null >"$work/update.out" 2>&1 &
    local update=$! i status=0
    # The limit only keeps a broken run from hanging the test.
    for i in $(seq 400); do kill -0 "$update" 2>/dev/null || break; sleep 0.05; done
    kill -INT "$update" 2>/dev/null || true
    wait "$update" || status=$?
    check "$what: Update ends by itself with 0 (got $status)" [ "$status" = 0 ]
    [ "$status" = 0 ] || sed 's/^/    /' "$work/update.out" "$work/install/Update.log"
    check "$what: the installation is wholly $to" wholly "$to"
    stop_readers
}

# Each file under /down/ that the origin sent in full, with how often.
sent_in_full() {
    sed -n 's|^200 [0-9]* GET /down/\(.*\)$|\1|p' "$work/nginx/access.log" | grep -v '^update\.asp?' | sort | uniq -c |
        awk '{ print $2 "=" $1 }' | tr '\n' ' '
}

# Every file the origin sent, once each.
once_each() {
    local expected=$1 sent
    sent=$(sent_in_full)
    [ "$sent" = "$expected" ] || { echo "    sent in full: $sent"; return 1; }
}
cleanup() {
    stop_readers
    varnish_stop "$work/varnish"
    stop_origin
}
trap cleanup EXIT
all_once="Config.ini.txt=1 Core.bin=1 Dict.plus.txt=1 Quillo.exe=1 Skin.plus.txt=1 "

for build in unsigned signed; do
    releases=$work/$build
    for key in path default; do
        what="$build, cache key $key"
        start_origin "$releases/2.3.0"
        start_cache "$key"
        updates "$what: 2.2.0 first" 2.2.0 $build
        updates "$what: then 2.1.0" 2.1.0 $build
        updates "$what: then another 2.1.0" 2.1.0 $build
        check "$what: the origin sent each file once" once_each "$all_once"
        check "$what: every check reached the origin" \
            [ "$(grep -c ' GET /down/update\.asp?ver=' "$work/nginx/access.log")" = 3 ]
    done

    what="$build, a release published and the check purged"
    start_origin "$releases/2.2.0"
    start_cache default
    updates "$what: 2.1.0 to 2.2.0" 2.1.0 $build 2.2.0
    : >"$work/nginx/access.log"
    start_origin "$releases/2.3.0"
    varnish_purge "$cache" /down/update.asp?ver=2.1.0 /down/update.asp?ver=2.2.0
    updates "$what: then 2.2.0 to 2.3.0" 2.2.0 $build
    updates "$what: then 2.1.0 to 2.3.0" 2.1.0 $build
    # The 2.1.0 installation's reader came from its delta in 2.2.0; 2.3.0
    # offers 2.1.0 none, so the whole reader is sent now, once.
    check "$what: only the changed files were sent again, once" once_each \
        "Config.ini.txt=1 Quillo.exe=1 Skin.plus.txt=1 "
done
varnish_stop "$work/varnish"

# The refusals of an unsigned build, served straight from the origin: the
# failure message, nothing installed, and the reason in Update.log. Its
# input never ends, as a person's who has not answered yet.
mkfifo "$work/no-answer"
exec 7<>"$work/no-answer"
snapshot() {
    (cd "$work/install" && find . -type f ! -name '*.upt' ! -name '*.upr' ! -name reader.log ! -name Update.log | sort | xargs sha256sum)
}
refused() {
    local what=$1 release=$2 reason=$3
    cp -a "$work/unsigned/2.3.0" "$work/$release"
    sed -i "s|$work/unsigned/2.3.0|$work/$release|" "$work/$release/nginx.conf"
    spoil "$work/$release"
    printf '127.0.0.1 localhost\n%s %s\n' "$origin" "$TOLVANE_CACHE_HOST" >"$work/hosts"
    start_origin "$work/$release"
    install_at 2.2.0 unsigned
    local before i
    before=$(snapshot)
    "$work/install/Update" 2.2.0 <&7 >"$work/update.out" 2>&1 &
    local update=$!
    for i in $(seq 400); do grep -qF -- "$failure" "$work/update.out" && break; sleep 0.05; done
    check "$what: the failure message" grep -qF -- "$failure" "$work/update.out"
    check "$what: nothing installed" [ "$before" = "$(snapshot)" ]
    check "$what: the reason in Update.log" grep -qF -- "$reason" "$work/install/Update.log"
    kill -INT "$update" 2>/dev/null || true
    wait "$update" 2>/dev/null || true
    stop_readers
}
spoil() { cp "$1/manifests/2.1.0.txt" "$1/manifests/2.2.0.txt"; }
refused "an answer made for another version" other "refused: the release is for version \"2.1.0\", not 2.2.0"
spoil() { cp "$work/unsigned/2.2.0/down/Skin.plus.txt" "$1/down/Skin.plus.txt"; }
refused "a stale file of the same size" stale "Skin.plus.txt does not match its listed digest"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
