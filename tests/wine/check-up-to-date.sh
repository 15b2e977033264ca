#!/bin/bash
# The reply "done": the up-to-date message box, modal over the dialog and
# without an icon; once it is answered the updater ends with exit code 0.
# The running reader is neither asked to quit nor started again.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
update_reply 'done\r\n'
update_start_reader

update_run_in_background
must "no up-to-date message box" driver wait "Tolvane Update" 30000
check "the dialog is still open under the box" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
check "the box is modal over the dialog, which it owns" "disabled" "$(update_is_disabled "$UPDATE_DIALOG")"
check "the box shows no icon" "no warning icon" "$(update_screen_shows_warning_icon box)"
check "the status line keeps its first text" "正在检测新版本..." "$(driver_utf8 text "$UPDATE_DIALOG" 1001)"
check "the box's text" "已经是最新版本了!" "$(driver_utf8 box "Tolvane Update" 5000)"
must "the dialog did not close after the box" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
check "the updater ended with exit code 0" "exit 0" "$UPDATE_RESULT"

# A reader started late, after the updater's own end, would show by now.
sleep 2
check "the reader still runs" "1" "$(driver_utf8 count "Tolvane $OLD_VERSION")"
check "no reader was started" "0" "$(driver_utf8 count "Tolvane ")"
check "reader log: started once, never asked to quit" "start $OLD_VERSION" "$(update_reader_events)"
check "one request, the check" "/down/update.asp?ver=$OLD_VERSION" "$(update_requests)"
driver post "Tolvane $OLD_VERSION" quit
wine_end
