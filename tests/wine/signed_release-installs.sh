#!/bin/bash
# A signed updater against a release that tools/make-release signed with its
# key and nginx hosts with the tool's configuration: the check for 2.1.0 is
# answered with only the files changed since 2.1.0, every one of them is
# installed at its place (listed in the order of their paths in the tree),
# the reader is started again and the updater ends.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
signed_make_releases
signed_start_nginx "$TEST_DIR/signed"
update_start_reader

update_run_in_background
must "the dialog did not open" driver wait "$UPDATE_DIALOG" 30000
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 60000
update_wait_run
check "the updater ended with exit code 0" "exit 0" "$UPDATE_RESULT"
tree2=$TEST_DIR/tree2
check_same_bytes "the new reader" "$tree2/Quillo.exe" "$INSTALL_DIR/Quillo.exe"
check_same_bytes "Bin\\Core" "$tree2/Bin/Core" "$INSTALL_DIR/Bin/Core"
check_same_bytes "Plus\\Skin" "$tree2/Plus/Skin" "$INSTALL_DIR/Plus/Skin"
check_same_bytes "Config.ini" "$tree2/Config.ini" "$INSTALL_DIR/Config.ini"
check "no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"
check "requests: the check, then the four changed files measured and fetched" \
    "/down/update.asp?ver=$OLD_VERSION $(printf '/down/%s ' Core.bin Config.ini.txt Skin.plus.txt Quillo.exe Core.bin Config.ini.txt Skin.plus.txt Quillo.exe)" \
    "$(update_requests | tr '\n' ' ')"
must "the new reader was not started" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "reader log: the old one quit, the new one started" "start $OLD_VERSION|quit $OLD_VERSION|start " \
    "$(update_reader_events)"
driver post "Tolvane " quit
wine_end
