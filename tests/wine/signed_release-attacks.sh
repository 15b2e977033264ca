#!/bin/bash
# A signed updater at 2.2.0 that recorded release 2 is served, by a hostile
# server, what the vendor's key once signed but not for it now, or what the
# key did not sign: the older release 2.1.0, the manifest that 2.3.0 made for
# 2.1.0, an expired manifest, a file announced longer than its signed size,
# a manifest with one file's digest from another release, and 2.3.0 signed
# by another key. Each time: the failure box, nothing installed, the record
# unchanged, the reader not started again, and the dialog open until the
# user closes it.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
signed_make_releases
OLD_VERSION=2.2.0

signed_copy_release other release-2.3.0
cp "$TEST_DIR/release-2.3.0/manifests/2.1.0.txt" "$TEST_DIR/other/manifests/2.2.0.txt"
signed_copy_release expired release-2.3.0
signed_resign "$TEST_DIR/expired/manifests/2.2.0.txt" 's/\|[0-9]+\|$/|1700000000|/'
signed_copy_release longer release-2.3.0
# The delta too, which the installation would fetch instead.
for file in "$TEST_DIR/longer/down/Core.bin"*; do head -c 3000000 /dev/zero >>"$file"; done
signed_copy_release mixed release-2.3.0
old_digest=$(sed -n 's/ Core.bin$//p' "$TEST_DIR/release-2.2.0/history/2.2.0.sha256")
new_digest=$(sed -n 's/ Core.bin$//p' "$TEST_DIR/release-2.3.0/history/2.3.0.sha256")
sed -i "s/$new_digest/$old_digest/" "$TEST_DIR/mixed/manifests/2.2.0.txt"
cp "$TEST_DIR/release-2.2.0/down/Core.bin" "$TEST_DIR/mixed/down/Core.bin"

# refused WHAT RELEASE [REFUSED-FILE]: with a refused file, the files fetched
# beside it in the same pass may stay staged, but it is never staged.
refused() {
    local what=$1 release=$2 refused_file=${3:-}
    echo "case: $what"
    signed_start_nginx "$release"
    signed_install 2.2.0 2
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
    check "$what: the record is unchanged" "2" "$(signed_record)"
    if [ -n "$refused_file" ]; then
        check "$what: no staging file of it" "" "$(update_staging_files "$INSTALL_DIR" | tr '|' '\n' | grep -Fx "$refused_file.upt")"
    else
        check "$what: no staging file" "" "$(update_staging_files "$INSTALL_DIR")"
    fi
    check "$what: the reader is not started again" "1" "$(reader_log | grep -c '^start ')"
    driver close "$UPDATE_DIALOG"
    must "$what: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    # A reader that was never asked to quit still runs; one that was comes
    # back as the updater ends. Both are ended before the next case.
    driver post "Tolvane $OLD_VERSION" quit >/dev/null 2>&1
    driver gone "Tolvane $OLD_VERSION" 10000 >/dev/null 2>&1
    if driver wait "Tolvane " 3000 >/dev/null 2>&1; then
        driver post "Tolvane " quit >/dev/null 2>&1
        driver gone "Tolvane " 10000 >/dev/null 2>&1
    fi
}

refused "an older signed release replayed" "$TEST_DIR/release-2.1.0"
refused "the manifest made for another version" "$TEST_DIR/other"
refused "an expired manifest" "$TEST_DIR/expired"
refused "a file announced longer than its signed size" "$TEST_DIR/longer" Core.bin
refused "a manifest with one file's digest from another release" "$TEST_DIR/mixed"
refused "a manifest signed by another key" "$TEST_DIR/stranger"
wine_end
