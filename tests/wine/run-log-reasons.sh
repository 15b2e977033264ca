#!/bin/bash
# Update.log beside Update.exe names why each run ended: one run per kind of
# failure (no server, an unsigned release for a signed build, an expired
# release, an untrusted certificate, a file that answers 404, a full disk)
# and one that succeeds. Each run's lines are UTF-8 with a time, start with
# what was asked and end with the result (then how the reader was started
# again, where it was); the reason's line is there.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$(dirname "$0")/tls_common"

PLAIN_BUILD=$TOLVANE_ROOT/build/win32
LOG=$INSTALL_DIR/Update.log
wine_map_update_host
tls_prepare
signed_make_releases
signed_copy_release unsigned release-2.2.0
sed -i 's/|[0-9a-f]*\r$/\r/' "$TEST_DIR/unsigned/manifests/$OLD_VERSION.txt"
signed_copy_release expired release-2.2.0
signed_resign "$TEST_DIR/expired/manifests/$OLD_VERSION.txt" 's/\|[0-9]*\|$/|1700000000|/'

# use_updater <plain|https|signed>: that build's Update.exe in the installation.
use_updater() {
    local program=$PLAIN_BUILD/Update.exe
    [ "$1" != https ] || program=$PLAIN_BUILD/https/Update.exe
    [ "$1" != signed ] || program=$SIGNED_BUILD/Update.exe
    cp "$program" "$INSTALL_DIR/Update.exe" || wine_fail "cannot install $program"
}

stop_nginx() {
    [ -f "$TEST_DIR/nginx/nginx.pid" ] && kill "$(cat "$TEST_DIR/nginx/nginx.pid")" 2>/dev/null
    sleep 0.3
}

# log_case <name> <exit code> <reason>: one run; its log must hold the reason.
log_case() {
    local name=$1
    echo "case: $name"
    rm -f "$LOG" "$INSTALL_DIR/reader.log" "$INSTALL_DIR"/*.upt
    update_start_reader
    update_run_in_background
    if [ "$2" = 1 ]; then
        update_dismiss_failure "$name" 40000
    fi
    update_wait_run
    check "$name: the run's exit code" "exit $2" "$UPDATE_RESULT"
    check "$name: the log names the reason" "$3" "$(grep -oF -- "$3" "$LOG" | head -1)"
    check "$name: the log is UTF-8" "yes" "$(iconv -f UTF-8 -t UTF-8 "$LOG" >/dev/null 2>&1 && echo yes)"
    check "$name: the first line is the run's start" "start version $OLD_VERSION, build" \
        "$(head -1 "$LOG" | cut -c21- | cut -c1-26)"
    # A reader started again once the updater ends says how after the result.
    check "$name: the last line is the result" "result: " "$(grep -v '^.\{20\}reader: ' "$LOG" | tail -1 | cut -c21-28)"
    check "$name: only the reader's start follows it" "" \
        "$(sed -n '/^.\{20\}result: /,$p' "$LOG" | tail -n +2 | grep -v '^.\{20\}reader: ')"
    check "$name: every line has its time" "0" \
        "$(grep -cvE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ' "$LOG")"
    [ "$(grep -cF -- "$3" "$LOG")" != 0 ] || cat "$LOG" >&2
    driver post "Tolvane $OLD_VERSION" quit >/dev/null 2>&1
    driver gone "Tolvane $OLD_VERSION" 10000 >/dev/null 2>&1
    if driver wait "Tolvane " 3000 >/dev/null 2>&1; then
        driver post "Tolvane " quit >/dev/null 2>&1
        driver gone "Tolvane " 10000 >/dev/null 2>&1
    fi
}

use_updater plain
log_case no-server 1 "check failed: no usable page from $UPDATE_HOST"

use_updater signed
signed_start_nginx "$TEST_DIR/unsigned"
log_case unsigned-for-signed-build 1 "refused: the manifest is not signed (7 parts, a signed one has 8)"
signed_start_nginx "$TEST_DIR/expired"
log_case expired 1 "refused: the release expired at 2023-11-14 22:13:20 UTC"

use_updater plain
stop_nginx
echo "old a" >"$INSTALL_DIR/a.txt"
update_serve a.txt 3000
update_reply '2.2.0|a.txt,Gone.bin,\r\n'
update_start_nginx
log_case missing-file 1 "/down/Gone.bin answered \"HTTP/1.1 404 Not Found\", failed"

tls_restart_nginx "$(tls_listen stranger.pem) $(tls_redirect_downloads)"
update_reply '2.2.0|a.txt,\r\n'
log_case untrusted-certificate 1 "TLS with $UPDATE_HOST failed: the certificate does not chain to a trusted root"

tls_restart_nginx
log_case success 0 "result: installed version \"2.2.0\""

# The folder on a disk of its own, too small for the download.
update_serve Big.dat 1048576
update_reply '2.2.0|Big.dat,\r\n'
mkdir -p "$TEST_DIR/keep" && cp -a "$INSTALL_DIR/." "$TEST_DIR/keep/" || wine_fail "cannot keep the installation"
used=$(du -sk --apparent-size "$INSTALL_DIR" | cut -f1)
mount -t tmpfs -o size=$(( (used + 256) * 1024 )) tolvane-small "$INSTALL_DIR" ||
    wine_fail "cannot mount a small disk on the installation folder"
cp -a "$TEST_DIR/keep/." "$INSTALL_DIR/" || wine_fail "cannot fill the small disk"
log_case disk-full 1 "the disk is full (error 112)"
umount "$INSTALL_DIR"
wine_end
