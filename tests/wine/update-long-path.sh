#!/bin/bash
# An installation whose updater path is 260 bytes or longer (double-byte
# folder names, as a Chinese user's would be): the updater refuses to run.
# The failure box comes up without the dialog, nothing is asked of the
# server, and no file is read from or written to the folder above.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
update_serve readme.txt 3000
update_reply '2.2.0|readme.txt,\r\n'
# Six folders of 20 double-byte characters under the installation: with
# "\Update.exe" the path is 288 bytes long, and a cut at 259 bytes falls in
# the last folder's name.
long_win=$INSTALL_WIN
for i in 1 2 3 4 5 6; do long_win="$long_win\\长长长长长长长长长长长长长长长长长长长长"; done
long_dir=$(wine_unix_path "$long_win")
mkdir -p "$long_dir" && mv "$INSTALL_DIR/Update.exe" "$long_dir/" || wine_fail "cannot make the long installation"
check "the updater's path is longer than 259 bytes" yes \
    "$([ "$(printf '%s\\Update.exe' "$long_win" | iconv -f UTF-8 -t GBK | wc -c)" -ge 260 ] && echo yes || echo no)"
# The folder that a cut path would take for the installation.
printf '[Info]\r\nVer=2.0.0\r\n' >"$(dirname "$long_dir")/Config.ini"
(cd "$WINEPREFIX" && find . -type f | LC_ALL=C sort) >"$TEST_DIR/before.txt"

driver run 60000 "\"$long_win\\Update.exe\"" >"$TEST_DIR/run.out" 2>&1 &
run=$!
must "no failure box" driver wait "Update" 30000
check "no dialog opened" "0" "$(driver_utf8 count "$UPDATE_DIALOG")"
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
wait $run
check "answering the box ends the refused run with exit code 1" "exit 1" "$(tr -d '\r' <"$TEST_DIR/run.out")"
check "no request reached the server" "" "$(update_requests)"
(cd "$WINEPREFIX" && find . -type f | LC_ALL=C sort) >"$TEST_DIR/after.txt"
check "no file was added" "" \
    "$(LC_ALL=C comm -13 "$TEST_DIR/before.txt" "$TEST_DIR/after.txt" | grep -v '^\./[a-z]*\.reg$' | paste -sd'|')"
wine_end
