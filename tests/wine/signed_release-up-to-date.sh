#!/bin/bash
# The up-to-date answer that tools/make-release signs: a signed updater at
# 2.2.0 that recorded release 2 believes the one of release 2.2.0, and ends
# with exit code 0 after the up-to-date box, having changed nothing and
# never asked the reader to quit. A plain "done", one signed by another key,
# one made for another version, one from an older release and an expired
# one are each a failed check: the failure box, nothing changed, the record
# unchanged, the reader left alone, exit code 1 once the dialog is closed.
# An updater built without a key reads the signed answer as up to date.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
signed_make_releases
OLD_VERSION=2.2.0
UP_TO_DATE=已经是最新版本了!

signed_copy_release plain release-2.2.0
printf 'done\r\n' >"$TEST_DIR/plain/manifests/2.2.0.txt"
"$TOLVANE_ROOT/tools/make-release" --sign "$STRANGER_KEY" --previous "$TEST_DIR/release-2.1.0" \
    2.2.0 "$TEST_DIR/tree-2.2.0" "$TEST_DIR/stranger-2.2.0" >/dev/null || wine_fail "tools/make-release failed"
signed_copy_release other release-2.3.0
cp "$TEST_DIR/release-2.3.0/manifests/2.3.0.txt" "$TEST_DIR/other/manifests/2.2.0.txt"
signed_copy_release older release-2.2.0
signed_resign "$TEST_DIR/older/manifests/2.2.0.txt" 's/^done\|2\|/done|1|/'
signed_copy_release expired release-2.2.0
signed_resign "$TEST_DIR/expired/manifests/2.2.0.txt" 's/\|\|$/|1700000000|/'

# answered <what> <release> <box caption> <box text> <exit code> [updater]:
# one run of the installation of 2.2.0 with record 2 against the release.
answered() {
    local what=$1 before
    echo "case: $what"
    signed_start_nginx "$2"
    signed_install 2.2.0 2
    cp "${6:-$WIN32_BUILD/Update.exe}" "$INSTALL_DIR/Update.exe" || wine_fail "cannot install the updater"
    rm -f "$INSTALL_DIR/reader.log"
    update_start_reader
    before=$(signed_snapshot)
    update_run_in_background
    must "$what: no box" driver wait "$3" 30000
    check "$what: the box's text" "$4" "$(driver_utf8 box "$3" 5000)"
    must "$what: the box did not close" driver gone "$3" 10000
    if [ "$5" = 1 ]; then
        sleep 1
        check "$what: the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
        driver close "$UPDATE_DIALOG"
    fi
    must "$what: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$what: the updater ended with exit code $5" "exit $5" "$UPDATE_RESULT"
    check "$what: nothing changed" "$before" "$(signed_snapshot)"
    check "$what: the record is unchanged" "2" "$(signed_record)"
    check "$what: one request, the check" "/down/update.asp?ver=2.2.0" "$(update_requests)"
    # A reader started late, after the updater's own end, would show by now.
    sleep 1
    check "$what: the reader still runs, never asked to quit" "start 2.2.0" "$(update_reader_events)"
    driver post "Tolvane $OLD_VERSION" quit >/dev/null 2>&1
    driver gone "Tolvane $OLD_VERSION" 10000 >/dev/null 2>&1
}

up_to_date() { answered "$1" "$2" "Tolvane Update" "$UP_TO_DATE" 0 "${3:-}"; }
refused() { answered "$1" "$2" "Update" "升级失败，请检测网络后，重新升级..." 1; }

up_to_date "the signed done" "$TEST_DIR/release-2.2.0"
refused "a plain done" "$TEST_DIR/plain"
refused "a done signed by another key" "$TEST_DIR/stranger-2.2.0"
refused "the done made for another version" "$TEST_DIR/other"
refused "a done from an older release" "$TEST_DIR/older"
refused "an expired done" "$TEST_DIR/expired"
up_to_date "an updater without a key" "$TEST_DIR/release-2.2.0" "$TOLVANE_ROOT/build/win32/Update.exe"
wine_end
