#!/bin/bash
# The progress dialog opens from its template while the check is still
# waiting for the server: caption, texts, control classes and styles, and an
# empty progress bar. A screenshot of it is kept under build/wine/shots/.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"

# The server accepts and never answers, so the dialog stays in its first state.
wine_map_update_host
wine_start_silent_server

driver run 60000 "\"$INSTALL_WIN\\Update.exe\" 2.1.0" >"$TEST_DIR/run.out" 2>&1 &
run=$!
must "the dialog did not open" driver wait "Tolvane Update..." 30000

check "caption" "Tolvane Update..." "$(driver_utf8 title "Tolvane Update...")"
notice=$(sed -n 's/.*CONTROL "\([^"]*\)", IDC_RIGHTS_NOTICE.*/\1/p' "$TOLVANE_ROOT/ui/Update.rc")
# The styles are the template's plus what the system adds to every such
# window: clip-siblings and 3D look to the dialog, window edge and control
# parent to its extended style, no-parent-notify to each control's; the
# progress bar draws its own frame in place of WS_BORDER.
check "the dialog and its controls in template order" \
"#32770 0x94C80044 0x00050100
1000 Button 0x50000007 0x00000004 升级信息
1001 Static 0x50020000 0x00000004 正在检测新版本...
-1 Static 0x50020000 0x00000004 升级进度：
1004 Static 0x50020000 0x00000004 $notice
1002 msctls_progress32 0x50000000 0x00000004 " \
    "$(driver_utf8 controls "Tolvane Update...")"
check "the rights notice is not empty" "yes" "$([ -n "$notice" ] && echo yes)"
check "status line through GetDlgItemText" "正在检测新版本..." "$(driver_utf8 text "Tolvane Update..." 1001)"
check "progress bar: position and range" "0 0 100" "$(driver_utf8 progress "Tolvane Update...")"
check "one dialog" "1" "$(driver_utf8 count "Tolvane Update...")"
wine_screenshot dialog

driver close "Tolvane Update..."
must "the dialog did not close" driver gone "Tolvane Update..." 10000
wait $run
check "the process ended, with exit code 1 as nothing was installed" "exit 1" "$(tr -d '\r' <"$TEST_DIR/run.out")"
wine_end
