#!/bin/bash
# Whole updates with a signed build: the release tool signs the chain 2.1.0,
# 2.2.0, 2.3.0, nginx hosts each with the tool's configuration, and the posix
# Update built with the release's public key installs them, step by step and
# straight from 2.1.0 to 2.3.0, recording each release's number. A hostile
# server's attacks are each refused: the failure message, nothing installed,
# the record unchanged, the reader not started again, the dialog left open.
#
# The keys are made for this run; the signed updater is built in
# build/posix-signed. Runs itself in a private network and mount namespace.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/netns-env
. "$root/scripts/netns-env"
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
    cmake --build "$build" --target Update tolvane_reader -j 8 >"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; exit 1; }
    status=0
    export TOLVANE_SIGNED_WORK=$work
    in_private_network TOLVANE_SIGNED_INSIDE nm bash "$0" || status=$?
    exit $status
fi

work=$TOLVANE_SIGNED_WORK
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

# The trees of three versions, and their releases in a folder with a blank,
# as a vendor's may be. Core keeps its length from 2.2.0 to 2.3.0.
releases="$work/vendor releases"
mkdir -p "$releases"
make_tree() {
    local version=$1 tree=$work/tree-$1
    mkdir -p "$tree/Bin" "$tree/Plus"
    { cat "$reader"; [ "$version" = 2.1.0 ] || printf '\nreader %s\n' "$version"; } >"$tree/Quillo.exe"
    chmod +x "$tree/Quillo.exe"
    printf '[Info]\r\nVer=%s\r\n' "$version" >"$tree/Config.ini"
}
make_tree 2.1.0
echo "core 2.1.0" >"$work/tree-2.1.0/Bin/Core"
printf 'Tolvane 2.1.0\r\n' >"$work/tree-2.1.0/readme.txt"
make_tree 2.2.0
seq 1 20000 >"$work/tree-2.2.0/Bin/Core"
printf 'skin 2.2.0\r\n' >"$work/tree-2.2.0/Plus/Skin"
cp "$work/tree-2.1.0/readme.txt" "$work/tree-2.2.0/readme.txt"
make_tree 2.3.0
seq 1 20000 | tr 5 6 >"$work/tree-2.3.0/Bin/Core"
cp "$work/tree-2.2.0/Plus/Skin" "$work/tree-2.3.0/Plus/Skin"
printf 'Tolvane 2.3.0\r\n' >"$work/tree-2.3.0/readme.txt"
tool() { "$root/tools/make-release" "$@" >/dev/null; }
tool --sign "$work/key.pem" 2.1.0 "$work/tree-2.1.0" "$releases/2.1.0"
tool --sign "$work/key.pem" --previous "$releases/2.1.0" 2.2.0 "$work/tree-2.2.0" "$releases/2.2.0"
tool --sign "$work/key.pem" --expires 30 --previous "$releases/2.2.0" 2.3.0 "$work/tree-2.3.0" "$releases/2.3.0"
tool --sign "$work/stranger.pem" --previous "$releases/2.2.0" 2.3.0 "$work/tree-2.3.0" "$releases/stranger"
tool --sign "$work/stranger.pem" --previous "$releases/2.1.0" 2.2.0 "$work/tree-2.2.0" "$releases/stranger-2.2.0"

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

# A fresh installation of a version's tree with its reader running, and the
# record of an earlier signed update when a number is given.
install_at() {
    local version=$1 record=${2:-}
    rm -rf "$work/install" "$work/windows"
    cp -a "$work/tree-$version" "$work/install"
    cp "$build/Update" "$work/install/"
    [ -z "$record" ] || printf '%s\r\n' "$record" >"$work/install/Update.release"
    start_reader "$version"
}

start_reader() {
    # Not a child of this shell, so that ending it by its pid stays quiet.
    rm -f "$work/install/reader.log"
    ("$work/install/Quillo.exe" "$1" </dev/null >/dev/null 2>&1 &)
    local i
    for i in $(seq 200); do
        grep -q "^start $1 " "$work/install/reader.log" 2>/dev/null && return 0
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

# Every installed file but the updater's own traces, with its digest; the
# record of the release installed last included.
snapshot() {
    (cd "$work/install" && find . -type f ! -name '*.upt' ! -name '*.upr' ! -name reader.log ! -name Update.log | sort | xargs sha256sum)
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
recorded() { [ "$(cat "$work/install/Update.release" 2>/dev/null)" = "$(printf '%s\r' "$1")" ]; }

cleanup() {
    stop_readers
    [ -f "$work/nginx/nginx.pid" ] && kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null
    sleep 0.2
}
trap cleanup EXIT

# The check is answered by version from the release's files; any other
# version text, one that tries to leave the folder included, gets the full
# list.
start_nginx "$releases/2.2.0"
answer() { curl -s "http://$address/down/update.asp?ver=$1"; }
full=$(cat "$releases/2.2.0/manifests/full.txt")
signed_done() { printf '%s\n' "$1" | grep -Eqx 'done\|2\|2\.2\.0\|\|[0-9a-f]+'$'\r'; }
check "the check for the current version is done, signed" signed_done "$(answer 2.2.0)"
check "the check for 2.1.0 lists what changed" [ "$(answer 2.1.0)" = "$(cat "$releases/2.2.0/manifests/2.1.0.txt")" ]
check "an unknown version gets the full list" [ "$(answer 0.9)" = "$full" ]
check "a version with a blank gets the full list" [ "$(answer '2.1.0%20')" = "$full" ]
check "a version that climbs out gets the full list" [ "$(answer '../../../../../etc/hosts')" = "$full" ]
check "the manifests are not served directly" \
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://$address/manifests/full.txt")" = 404 ]

# One update of the installation from a version to the release being served;
# it must install exactly the release's tree and record its number.
updates() {
    local what=$1 from=$2 to=$3 number=$4
    "$work/install/Update" "$from" </dev/null >"$work/update.out" 2>&1 &
    local update=$! i status=0
    # The limit only keeps a broken run from hanging the test.
    for i in $(seq 400); do kill -0 "$update" 2>/dev/null || break; sleep 0.05; done
    kill -INT "$update" 2>/dev/null || true
    wait "$update" || status=$?
    check "$what: Update ends by itself with 0 (got $status)" [ "$status" = 0 ]
    [ "$status" = 0 ] || sed 's/^/    /' "$work/update.out"
    local file
    for file in Quillo.exe Bin/Core Plus/Skin Config.ini readme.txt; do
        check "$what: $file" same_file "$work/tree-$to/$file" "$work/install/$file"
    done
    check "$what: no staging file left" no_staging_file
    check "$what: the release's number is recorded" recorded "$number"
    for i in $(seq 100); do reader_restarted && break; sleep 0.05; done
    check "$what: the reader is started again" reader_restarted
    stop_readers
}

# The chain installs step by step, each step only what changed, and
# straight from the first to the last.
install_at 2.1.0
start_nginx "$releases/2.2.0"
updates "2.1.0 to 2.2.0" 2.1.0 2.2.0 2
check "2.1.0 to 2.2.0: the unchanged readme is not fetched" \
    bash -c "! grep -q 'GET /down/readme.txt' '$work/nginx/access.log'"
start_nginx "$releases/2.3.0"
start_reader 2.2.0
updates "then 2.2.0 to 2.3.0" 2.2.0 2.3.0 3
check "then 2.2.0 to 2.3.0: the unchanged skin is not fetched" \
    bash -c "! grep -q 'GET /down/Skin.plus.txt' '$work/nginx/access.log'"
install_at 2.1.0
updates "2.1.0 straight to 2.3.0" 2.1.0 2.3.0 3

# Runs the installation's updater for a version without input, until it
# ends by itself; $status holds its exit code.
run_to_end() {
    "$work/install/Update" "$1" </dev/null >"$work/update.out" 2>&1 &
    local update=$! i
    # The limit only keeps a broken run from hanging the test.
    for i in $(seq 400); do kill -0 "$update" 2>/dev/null || break; sleep 0.05; done
    kill -INT "$update" 2>/dev/null || true
    status=0
    wait "$update" || status=$?
}

# up_to_date <what> <release> <version> <record> [updater]: the release's own
# version is told it is up to date, and nothing changes.
up_to_date() {
    local what=$1 version=$3
    start_nginx "$2"
    install_at "$version" "$4"
    cp "${5:-$build/Update}" "$work/install/Update"
    local before
    before=$(snapshot)
    run_to_end "$version"
    check "$what: Update ends by itself with 0 (got $status)" [ "$status" = 0 ]
    check "$what: up to date" grep -qF '已经是最新版本了!' "$work/update.out"
    check "$what: nothing changed" [ "$before" = "$(snapshot)" ]
    check "$what: the reader is not started again" not_restarted
    stop_readers
}

up_to_date "the signed done" "$releases/2.2.0" 2.2.0 2
up_to_date "the signed done that expires in 30 days" "$releases/2.3.0" 2.3.0 3

# An updater built without a key reads the signed manifests' version and
# list as before, installs the release, and keeps no record.
plain=$root/build/posix/Update
if [ -x "$plain" ]; then
    up_to_date "an updater without a key, at the release's version" "$releases/2.2.0" 2.2.0 "" "$plain"
    install_at 2.1.0
    cp "$plain" "$work/install/Update"
    start_nginx "$releases/2.2.0"
    run_to_end 2.1.0
    check "an updater without a key: ends with 0 (got $status)" [ "$status" = 0 ]
    check "an updater without a key: installs the signed release" same_file "$work/tree-2.2.0/Bin/Core" \
        "$work/install/Bin/Core"
    check "an updater without a key: keeps no record" [ ! -e "$work/install/Update.release" ]
    stop_readers
fi

# Each attack is served to an installation of 2.2.0 that recorded release
# 2, by a hostile copy of a real release. Its input never ends, as a person's
# who has not answered yet: at the end of input the dialog would close.
mkfifo "$work/no-answer"
exec 7<>"$work/no-answer"
refused() {
    local what=$1 release=$2
    start_nginx "$release"
    install_at 2.2.0 2
    local before
    before=$(snapshot)
    "$work/install/Update" 2.2.0 <&7 >"$work/update.out" 2>&1 &
    local update=$!
    check "$what: the failure message" wait_for_output "$failure"
    check "$what: the dialog stays open" kill -0 "$update"
    check "$what: nothing installed, the record unchanged" [ "$before" = "$(snapshot)" ]
    check "$what: the record still holds 2" recorded 2
    check "$what: the reader is not started again" not_restarted
    kill -INT "$update" 2>/dev/null || true
    wait "$update" 2>/dev/null || true
    stop_readers
}

variant() {
    rm -rf "$releases/$1"
    cp -a "$releases/$2" "$releases/$1"
    sed -i "s|$releases/$2|$releases/$1|" "$releases/$1/nginx.conf"
}

# Signs a manifest again with the vendor's key after changing its signed
# part, as the vendor once made it: the signature is valid.
resign() {
    local file=$1 expression=$2 line part signature
    line=$(tr -d '\r\n' <"$file")
    part=$(printf '%s' "${line%|*}|" | sed -E "$expression")
    signature=$(printf '%s' "$part" | openssl dgst -sha256 -sign "$work/key.pem" | od -An -v -tx1 | tr -d ' \n')
    printf '%s%s\r\n' "$part" "$signature" >"$file"
}

refused "an older signed release replayed" "$releases/2.1.0"

variant other 2.3.0
cp "$releases/2.3.0/manifests/2.1.0.txt" "$releases/other/manifests/2.2.0.txt"
refused "the manifest made for another version" "$releases/other"

variant expired 2.3.0
resign "$releases/expired/manifests/2.2.0.txt" 's/\|[0-9]+\|$/|1700000000|/'
refused "an expired manifest" "$releases/expired"

variant longer 2.3.0
# The delta too, which the installation would fetch instead.
for file in "$releases/longer/down/Core.bin"*; do head -c 3000000 /dev/zero >>"$file"; done
refused "a file announced longer than its signed size" "$releases/longer"
check "a file announced longer: its body is never stored" \
    bash -c "[ ! -e '$work/install/Core.bin.upt' ]"

variant mixed 2.3.0
old_digest=$(sed -n 's/ Core.bin$//p' "$releases/2.2.0/history/2.2.0.sha256")
new_digest=$(sed -n 's/ Core.bin$//p' "$releases/2.3.0/history/2.3.0.sha256")
sed -i "s/$new_digest/$old_digest/" "$releases/mixed/manifests/2.2.0.txt"
cp "$releases/2.2.0/down/Core.bin" "$releases/mixed/down/Core.bin"
refused "a manifest with one file's digest from another release" "$releases/mixed"

refused "a manifest signed by another key" "$releases/stranger"

variant flipped 2.3.0
# The delta too, which the installation would fetch instead: a byte in the
# middle of each.
for file in "$releases/flipped/down/Core.bin"*; do
    middle=$(($(stat -c %s "$file") / 2))
    byte=$(od -An -tu1 -j "$middle" -N 1 "$file" | tr -d ' ')
    printf "\\$(printf %03o $((byte ^ 1)))" | dd of="$file" bs=1 seek="$middle" conv=notrunc status=none
done
refused "a flipped byte in a served file" "$releases/flipped"
check "a flipped byte in a served file: refused only after its download" \
    grep -q 'GET /down/Core.bin HTTP/1.1" 200' "$work/nginx/access.log"

variant list 2.3.0
sed -i 's/Quillo.exe,//' "$releases/list/manifests/2.2.0.txt"
refused "a manifest with a changed list" "$releases/list"

variant unsigned 2.3.0
sed -i 's/|[0-9a-f]*\r$/\r/' "$releases/unsigned/manifests/2.2.0.txt"
refused "a manifest without its signature" "$releases/unsigned"

# The up-to-date answer to 2.2.0 is believed only as its own release signed
# it.
variant plain-done 2.2.0
printf 'done\r\n' >"$releases/plain-done/manifests/2.2.0.txt"
refused "a plain done" "$releases/plain-done"
refused "a done signed by another key" "$releases/stranger-2.2.0"
variant other-done 2.3.0
cp "$releases/2.3.0/manifests/2.3.0.txt" "$releases/other-done/manifests/2.2.0.txt"
refused "the done made for another version" "$releases/other-done"
variant older-done 2.2.0
resign "$releases/older-done/manifests/2.2.0.txt" 's/^done\|2\|/done|1|/'
refused "a done from an older release" "$releases/older-done"
variant expired-done 2.2.0
resign "$releases/expired-done/manifests/2.2.0.txt" 's/\|\|$/|1700000000|/'
refused "an expired done" "$releases/expired-done"

# A damaged record accepts no release, as it could hide a rollback.
start_nginx "$releases/2.3.0"
install_at 2.2.0 2
printf 'two\r\n' >"$work/install/Update.release"
before=$(snapshot)
"$work/install/Update" 2.2.0 </dev/null >"$work/update.out" 2>&1 &
update=$!
check "a damaged record: the failure message" wait_for_output "$failure"
check "a damaged record: nothing installed" [ "$before" = "$(snapshot)" ]
kill -INT "$update" 2>/dev/null || true
wait "$update" 2>/dev/null || true
stop_readers

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
