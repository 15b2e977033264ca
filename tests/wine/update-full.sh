#!/bin/bash
# A whole update against nginx: the running reader quits, the status line
# names the new version, the progress range is the measured total in KiB,
# every file lands at the place its name's ending gives it with the served
# bytes, the new reader is started, the dialog closes and the updater ends
# with exit code 0, leaving no staging file.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
# The reader, the one file too large to come with its probe, is downloaded
# slowly (about 220 KiB at 64 KiB/s), so the dialog is still open to be read
# while it arrives.
update_start_nginx 'location = /down/Quillo.exe { limit_rate 64k; }'
down=$TEST_DIR/www/down
# The new reader is the test reader with bytes of its own appended, so the
# installed copy is told from the old one.
{ cat "$INSTALL_DIR/Quillo.exe"; printf 'tolvane 2.2.0 build\n'; } >"$down/Quillo.exe" ||
    wine_fail "cannot write the new reader"
update_serve Core.bin 3000
update_serve Skin.plus.txt 1500
printf '[Info]\r\nVer=2.2.0\r\n' >"$down/Config.ini.txt"
update_serve readme.txt 20480
update_reply '2.2.0|Quillo.exe,Core.bin,Skin.plus.txt,Config.ini.txt,readme.txt,\r\n'

# An installation of the old version, with files that the update replaces.
mkdir -p "$INSTALL_DIR/Bin" || wine_fail "cannot create Bin"
update_serve Core.bin 2000 old && mv "$down/Core.bin" "$INSTALL_DIR/Bin/Core" && update_serve Core.bin 3000
printf '[Info]\r\nVer=2.1.0\r\n' >"$INSTALL_DIR/Config.ini"
echo "old readme" >"$INSTALL_DIR/readme.txt"
update_start_reader

total=0
for name in Quillo.exe Core.bin Skin.plus.txt Config.ini.txt readme.txt; do
    total=$((total + $(stat -c %s "$down/$name")))
done
echo "served bytes in all: $total"

update_run_in_background
must "the dialog did not open" driver wait "$UPDATE_DIALOG" 30000
check "the progress range: the total in KiB" "0 $((total >> 10))" "$(update_progress_range)"
check "the status line" "检测到新版本:2.2.0  正在升级到新版本." "$(driver_utf8 text "$UPDATE_DIALOG" 1001)"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 60000
update_wait_run
check "the updater ended with exit code 0" "exit 0" "$UPDATE_RESULT"

check_same_bytes "Quillo.exe is the new reader" "$down/Quillo.exe" "$INSTALL_DIR/Quillo.exe"
check_same_bytes "Core.bin went to Bin\\Core" "$down/Core.bin" "$INSTALL_DIR/Bin/Core"
check_same_bytes "Skin.plus.txt went to Plus\\Skin" "$down/Skin.plus.txt" "$INSTALL_DIR/Plus/Skin"
check_same_bytes "Config.ini.txt became Config.ini" "$down/Config.ini.txt" "$INSTALL_DIR/Config.ini"
check_same_bytes "readme.txt stayed readme.txt" "$down/readme.txt" "$INSTALL_DIR/readme.txt"
check "the installation holds these files and nothing else" \
    "Bin/Core|Config.ini|Plus/Skin|Quillo.exe|Update.exe|reader.log|readme.txt" "$(update_tree "$INSTALL_DIR")"
check "no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"

must "the new reader was not started" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "reader log: the old one quit, the new one started without a version" \
    "start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"
# The small files come whole with their probes; the reader is measured and
# then downloaded.
check "requests: the check, five probes, the reader's download" \
    "$(update_expected_requests /down/update.asp?ver=$OLD_VERSION $(printf '/down/%s ' Quillo.exe Core.bin Skin.plus.txt Config.ini.txt readme.txt Quillo.exe))" \
    "$(update_requests_in_any_order)"
# The reader's download goes over a connection that a kept probe left.
check "connections: a request on a kept connection" "yes" \
    "$([ "$(update_reused_requests)" -ge 1 ] && echo yes || echo "no: $(update_reused_requests)")"
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000
wine_end
