#!/bin/bash
# However the user closes the dialog while the check is still waiting for the
# server, the updater's process ends, with exit code 1 (nothing was installed), and without a reader
# started.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"

wine_map_update_host
wine_start_silent_server

# How the person closes it: the caption's close button (system menu), the
# Escape key, the Enter key.
for how in "close" "key escape" "key enter"; do
    out=$TEST_DIR/run-${how// /-}.out
    driver run 30000 "\"$INSTALL_WIN\\Update.exe\" 2.1.0" >"$out" 2>&1 &
    run=$!
    must "the dialog did not open ($how)" driver wait "Tolvane Update..." 30000
    read -r command key <<<"$how"
    driver $command "Tolvane Update..." $key
    must "the dialog did not close ($how)" driver gone "Tolvane Update..." 10000
    wait $run
    check "$how ends the process with exit code 1" "exit 1" "$(tr -d '\r' <"$out")"
done
check "no reader was started" "" "$(reader_log)"
wine_end
