#!/bin/bash
# A signed updater refuses a release that is not exactly what its key
# signed: one flipped byte in a served file, a manifest with a changed list
# and a manifest without its signature. Each time: the failure box, nothing
# installed, the dialog open until the user closes it, which ends the run
# with exit code 1, and the reader asked to quit started again then.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
signed_make_releases

signed_copy_release flipped release-2.2.0
# The delta too, which the installation would fetch instead.
signed_spoil "$TEST_DIR/flipped/down/Core.bin"*
signed_copy_release list release-2.2.0
sed -i 's/Quillo.exe,//' "$TEST_DIR/list/manifests/$OLD_VERSION.txt"
signed_copy_release unsigned release-2.2.0
sed -i 's/|[0-9a-f]*\r$/\r/' "$TEST_DIR/unsigned/manifests/$OLD_VERSION.txt"

refused() {
    local what=$1 release=$2
    echo "case: $what"
    signed_start_nginx "$release"
    rm -f "$INSTALL_DIR/reader.log" "$INSTALL_DIR"/*.upt
    update_start_reader
    local before
    before=$(signed_snapshot)
    update_run_in_background
    must "$what: no failure box" driver wait "Update" 30000
    check "$what: the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    must "$what: the box did not close" driver gone "Update" 10000
    sleep 1
    check "$what: the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
    check "$what: nothing is installed" "$before" "$(signed_snapshot)"
    check "$what: the reader is not started again" "1" "$(reader_log | grep -c '^start ')"
    LAST_EVENTS=$(update_reader_events)
    driver close "$UPDATE_DIALOG"
    must "$what: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$what: the refused run ends with exit code 1" "exit 1" "$UPDATE_RESULT"
    # A reader that was never asked to quit still runs; one that was comes
    # back as the updater ends. Both are ended before the next case.
    driver post "Tolvane $OLD_VERSION" quit >/dev/null 2>&1
    driver gone "Tolvane $OLD_VERSION" 10000 >/dev/null 2>&1
    if driver wait "Tolvane " 3000 >/dev/null 2>&1; then
        driver post "Tolvane " quit >/dev/null 2>&1
        driver gone "Tolvane " 10000 >/dev/null 2>&1
    fi
}

refused "a flipped byte in a served file" "$TEST_DIR/flipped"
check "a flipped byte: refused after the download, with the reader asked to quit" \
    "start $OLD_VERSION|quit $OLD_VERSION" "$LAST_EVENTS"
check "a flipped byte: the reader came back once the updater ended" \
    "start $OLD_VERSION|quit $OLD_VERSION|start |quit" "$(update_reader_events)"
refused "a manifest with a changed list" "$TEST_DIR/list"
check "a changed list: refused before the reader is asked to quit" "start $OLD_VERSION" "$LAST_EVENTS"
refused "a manifest without its signature" "$TEST_DIR/unsigned"
wine_end
