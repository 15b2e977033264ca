#!/bin/bash
# A whole update with a signed build: the release tool signs a release, nginx
# hosts it with the tool's configuration, and the posix Update built with the
# release's public key installs it. One flipped byte in a served file, a
# manifest with a changed list, a manifest without its signature and one
# signed by another key are each refused: the failure message, nothing
# installed, the reader not started again, the dialog left open.
#
# The keys are made for this run; the signed updater is built in
# build/posix-signed. Runs itself in a private network and mount namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$root/build/posix-signed
address=127.88.0.$((RANDOM % 200 + 20))

if [ -z "${TOLVANE_SIGNED_INSIDE:-}" ]; then
    work=$(mktemp -d /tmp/tolvane-signed.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    openssl ecparam -name prime256v1 -genkey -noout -out "$work/key.pem"
    openssl ecparam -name prime256v1 -genkey -noout -out "$work/stranger.pem"
    mkdir -p "$build"
    openssl pkey -in "$work/key.pem" -pubout -out "$build/test-release-key.pem"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DTOLVANE_UPDATE_PUBLIC_KEY="$build/test-release-key.pem" >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; exit 1; }
    cmake --build "$build" --target Update tolvane_reader -j "$(nproc)" >"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; exit 1; }
    flags=-nm
    [ "$(id -u)" = 0 ] || flags=-rnm
    status=0
    TOLVANE_SIGNED_INSIDE=1 TOLVANE_SIGNED_WORK=$work unshare $flags bash "$0" || status=$?
    exit $status
fi

work=$TOLVANE_SIGNED_WORK
ip link set lo up
host=$(sed -n 's/^TOLVANE_UPDATE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
printf '127.0.0.1 localhost\n%s %s\n' "$address" "$host" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts
export TOLVANE_WINDOW_DIR=$work/windows LC_ALL=C.UTF-8
reader=$build/tests/reader/Quillo
failure='升级失败，请检测网络后，重新升级...'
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

# The releases, in a folder with a blank as a vendor's may be: 1.0 as
# installed, and 2.0 signed by the build's key and by a stranger's.
releases="$work/vendor releases"
mkdir -p "$releases" "$work/tree1/Bin" "$work/tree2/Bin" "$work/tree2/Plus"
cp "$reader" "$work/tree1/Quillo.exe"
echo "old core" >"$work/tree1/Bin/Core"
printf '[Info]\r\nVer=1.0\r\n' >"$work/tree1/Config.ini"
printf 'Tolvane 1.0\r\n' >"$work/tree1/readme.txt"
{ cat "$reader"; printf '\nreader 2.0\n'; } >"$work/tree2/Quillo.exe"
seq 1 20000 >"$work/tree2/Bin/Core"
printf 'skin 2.0\r\n' >"$work/tree2/Plus/Skin"
printf '[Info]\r\nVer=2.0\r\n' >"$work/tree2/Config.ini"
cp "$work/tree1/readme.txt" "$work/tree2/readme.txt"
"$root/tools/make-release" 1.0 "$work/tree1" "$releases/release1" >/dev/null
"$root/tools/make-release" --sign "$work/key.pem" --previous "$releases/release1" 2.0 "$work/tree2" "$releases/signed" >/dev/null
"$root/tools/make-release" --sign "$work/stranger.pem" --previous "$releases/release1" 2.0 "$work/tree2" "$releases/stranger" >/dev/null

start_nginx() {
    local release=$1 conf=$work/nginx
    [ -f "$conf/nginx.pid" ] && kill "$(cat "$conf/nginx.pid")" && sleep 0.2
    rm -rf "$conf" && mkdir -p "$conf"
    cat >"$conf/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events { worker_connections 64; }
http {
    access_log $conf/access.log;
    client_body_temp_path $conf/body;
    proxy_temp_path $conf/proxy;
    fastcgi_temp_path $conf/fastcgi;
    uwsgi_temp_path $conf/uwsgi;
    scgi_temp_path $conf/scgi;
    server {
        listen $address:80;
        include "$release/nginx.conf";
    }
}
CONF
    nginx -p "$conf" -e "$conf/error.log" -c "$conf/nginx.conf"
}

# A fresh installation of 1.0 with its reader running.
install_1_0() {
    rm -rf "$work/install" "$work/windows"
    cp -a "$work/tree1" "$work/install"
    cp "$build/Update" "$work/install/"
    # Not a child of this shell, so that ending it by its pid stays quiet.
    ("$work/install/Quillo.exe" 1.0 </dev/null >/dev/null 2>&1 &)
    local i
    for i in $(seq 200); do
        grep -q '^start 1.0 ' "$work/install/reader.log" 2>/dev/null && return 0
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

# Every installed file but the updater's own traces, with its digest.
snapshot() {
    (cd "$work/install" && find . -type f ! -name '*.upt' ! -name reader.log | sort | xargs sha256sum)
}

wait_for_output() {
    local i
    for i in $(seq 400); do
        grep -qF -- "$1" "$work/update.out" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}

same_file() { cmp -s "$1" "$2"; }
no_staging_file() { [ -z "$(find "$work/install" -name '*.upt')" ]; }
reader_restarted() { grep -q '^start  ' "$work/install/reader.log"; }
not_restarted() { sleep 0.5; ! reader_restarted; }

cleanup() {
    stop_readers
    [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null
    sleep 0.2
}
trap cleanup EXIT

# The check is answered by version from the release's files; any other
# version text, one that tries to leave the folder included, gets the full
# list.
start_nginx "$releases/signed"
answer() { curl -s "http://$address/down/update.asp?ver=$1"; }
check "the check for the current version is done" [ "$(answer 2.0)" = "$(printf 'done\r\n')" ]
check "the check for 1.0 lists what changed" [ "$(answer 1.0)" = "$(cat "$releases/signed/manifests/1.0.txt")" ]
check "an unknown version gets the full list" [ "$(answer 0.9)" = "$(cat "$releases/signed/manifests/full.txt")" ]
check "a version with a blank gets the full list" [ "$(answer '1.0%20')" = "$(cat "$releases/signed/manifests/full.txt")" ]
check "a version that climbs out gets the full list" \
    [ "$(answer '../../../../../etc/hosts')" = "$(cat "$releases/signed/manifests/full.txt")" ]
check "the manifests are not served directly" \
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://$address/manifests/full.txt")" = 404 ]

# The signed release installs the files that changed since 1.0.
start_nginx "$releases/signed"
install_1_0
"$work/install/Update" 1.0 </dev/null >"$work/update.out" 2>&1 &
update=$!
# The limit only keeps a broken run from hanging the test.
for i in $(seq 400); do kill -0 "$update" 2>/dev/null || break; sleep 0.05; done
kill -INT "$update" 2>/dev/null || true
status=0
wait "$update" || status=$?
check "signed release: Update ends by itself with 0 (got $status)" [ "$status" = 0 ]
[ "$status" = 0 ] || sed 's/^/    /' "$work/update.out"
check "signed release: new reader" same_file "$work/tree2/Quillo.exe" "$work/install/Quillo.exe"
check "signed release: core" same_file "$work/tree2/Bin/Core" "$work/install/Bin/Core"
check "signed release: skin" same_file "$work/tree2/Plus/Skin" "$work/install/Plus/Skin"
check "signed release: configuration" same_file "$work/tree2/Config.ini" "$work/install/Config.ini"
check "signed release: no staging file left" no_staging_file
check "signed release: the unchanged readme is not fetched" \
    bash -c "! grep -q 'GET /down/readme.txt' '$work/nginx/access.log'"
for i in $(seq 100); do reader_restarted && break; sleep 0.05; done
check "signed release: the reader is started again" reader_restarted
stop_readers

# Each refusal starts from the signed release with one thing wrong.
refused() {
    local what=$1 release=$2
    start_nginx "$release"
    install_1_0
    local before
    before=$(snapshot)
    "$work/install/Update" 1.0 </dev/null >"$work/update.out" 2>&1 &
    local update=$!
    check "$what: the failure message" wait_for_output "$failure"
    check "$what: the dialog stays open" kill -0 "$update"
    check "$what: nothing installed" [ "$before" = "$(snapshot)" ]
    check "$what: the reader is not started again" not_restarted
    kill -INT "$update" 2>/dev/null || true
    wait "$update" 2>/dev/null || true
    stop_readers
}

variant() {
    rm -rf "$releases/$1"
    cp -a "$releases/signed" "$releases/$1"
    sed -i "s|$releases/signed|$releases/$1|" "$releases/$1/nginx.conf"
}

variant flipped
printf '\001' | dd of="$releases/flipped/down/Core.bin" bs=1 seek=5000 conv=notrunc status=none
refused "a flipped byte in a served file" "$releases/flipped"
check "a flipped byte in a served file: refused only after its download" \
    grep -q 'GET /down/Core.bin HTTP/1.1" 200' "$work/nginx/access.log"

variant list
sed -i 's/Quillo.exe,//' "$releases/list/manifests/1.0.txt"
refused "a manifest with a changed list" "$releases/list"

variant unsigned
sed -i 's/|[0-9a-f]*\r$/\r/' "$releases/unsigned/manifests/1.0.txt"
refused "a manifest without its signature" "$releases/unsigned"

sed -i "s|$releases/stranger|$releases/stranger|" "$releases/stranger/nginx.conf"
refused "a manifest signed by another key" "$releases/stranger"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
