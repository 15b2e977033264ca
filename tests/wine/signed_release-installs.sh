#!/bin/bash
# A signed updater against the chain 2.1.0, 2.2.0, 2.3.0 that
# tools/make-release signed with its key and nginx hosts with the tool's
# configuration: from 2.1.0 it installs 2.2.0 (only the files changed since
# 2.1.0, listed in the order of their paths in the tree), then from 2.2.0 the
# files changed for 2.3.0, and on another installation straight from 2.1.0
# to 2.3.0. Each time the reader is started again, the updater ends, and the
# release's number is recorded beside it.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
signed_make_releases

# updates <what> <from> <to> <record>: one whole run from the installed
# version against the release being served.
updates() {
    local what=$1 tree=$TEST_DIR/tree-$3
    OLD_VERSION=$2
    rm -f "$INSTALL_DIR/reader.log"
    update_start_reader
    update_run_succeeds "$what"
    check_same_bytes "$what: the new reader" "$tree/Quillo.exe" "$INSTALL_DIR/Quillo.exe"
    check_same_bytes "$what: Bin\\Core" "$tree/Bin/Core" "$INSTALL_DIR/Bin/Core"
    check_same_bytes "$what: Plus\\Skin" "$tree/Plus/Skin" "$INSTALL_DIR/Plus/Skin"
    check_same_bytes "$what: Config.ini" "$tree/Config.ini" "$INSTALL_DIR/Config.ini"
    check_same_bytes "$what: readme.txt" "$tree/readme.txt" "$INSTALL_DIR/readme.txt"
    check "$what: no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"
    check "$what: the release's number is recorded" "$4" "$(signed_record)"
    must "$what: the new reader was not started" driver wait "Tolvane " 20000
    update_wait_reader_lines 3
    check "$what: reader log: the old one quit, the new one started" "start $2|quit $2|start " \
        "$(update_reader_events)"
    driver post "Tolvane " quit
    driver gone "Tolvane " 10000 >/dev/null 2>&1
}

signed_start_nginx "$TEST_DIR/release-2.2.0"
updates "2.1.0 to 2.2.0" 2.1.0 2.2.0 2
# The signed sizes stand for the probes: each file is asked for once.
# Bin\Core and the reader come from their deltas.
check "2.1.0 to 2.2.0: the check, then the four changed files fetched" \
    "$(update_expected_requests /down/update.asp?ver=2.1.0 $(printf '/down/%s ' Config.ini.txt Skin.plus.txt \
        "$(signed_delta "$TEST_DIR/release-2.2.0" 2.1.0 Core.bin)" "$(signed_delta "$TEST_DIR/release-2.2.0" 2.1.0 Quillo.exe)"))" \
    "$(update_requests_in_any_order)"

signed_start_nginx "$TEST_DIR/release-2.3.0"
updates "then 2.2.0 to 2.3.0" 2.2.0 2.3.0 3
check "then 2.2.0 to 2.3.0: only the changed files are fetched" \
    "$(update_expected_requests /down/update.asp?ver=2.2.0 $(printf '/down/%s ' Config.ini.txt readme.txt \
        "$(signed_delta "$TEST_DIR/release-2.3.0" 2.2.0 Core.bin)" "$(signed_delta "$TEST_DIR/release-2.3.0" 2.2.0 Quillo.exe)"))" \
    "$(update_requests_in_any_order)"

signed_install 2.1.0
signed_start_nginx "$TEST_DIR/release-2.3.0"
updates "2.1.0 straight to 2.3.0" 2.1.0 2.3.0 3
wine_end
