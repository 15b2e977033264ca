#!/bin/bash
# No update server: the check fails, and the failure box (caption "Update",
# warning icon) comes up over the dialog, whose status line keeps its first
# text. Answering the box leaves the dialog open until the user closes it;
# the reader is neither asked to quit nor started.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

# The host name resolves to the test's address, where nothing listens.
wine_map_update_host
update_start_reader

update_run_in_background
must "no failure box" driver wait "Update" 30000
check "the box is modal over the dialog, which it owns" "disabled" "$(update_is_disabled "$UPDATE_DIALOG")"
check "the box shows the warning icon" "warning icon" "$(update_screen_shows_warning_icon box)"
check "the status line keeps its first text" "正在检测新版本..." "$(driver_utf8 text "$UPDATE_DIALOG" 1001)"
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
must "the box did not close" driver gone "Update" 10000

# The dialog stays, with its texts, however long nobody closes it.
sleep 2
check "the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
check "the dialog is usable again" "enabled" "$(update_is_disabled "$UPDATE_DIALOG")"
check "the status line still keeps its first text" "正在检测新版本..." "$(driver_utf8 text "$UPDATE_DIALOG" 1001)"
check "the progress bar is untouched" "0 0 100" "$(driver_utf8 progress "$UPDATE_DIALOG")"
driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
check "closing it ends the failed run with exit code 1" "exit 1" "$UPDATE_RESULT"

check "the reader still runs" "1" "$(driver_utf8 count "Tolvane $OLD_VERSION")"
check "reader log: started once, never asked to quit" "start $OLD_VERSION" "$(update_reader_events)"
driver post "Tolvane $OLD_VERSION" quit
wine_end
