#!/bin/bash
# Faults that only the installation meets, after every download succeeded:
# a read-only target among several, a file named Bin where the folder must
# be, a file in Bin\ held open by a running program, and a disk too full for
# the installation's journal. In each case nothing installed changes, the failure box shows,
# the staging files stay, and the reader comes back once the dialog is closed.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
update_serve a.txt 3000
update_serve Core.bin 6000
update_serve Skin.plus.txt 2000
update_serve Big.dat 1048576
update_serve z.txt 1000
printf '[Info]\r\nVer=2.2.0\r\n' >"$down/Config.ini.txt"
update_reply '2.2.0|a.txt,Core.bin,Skin.plus.txt,Config.ini.txt,Big.dat,z.txt,\r\n'
staged="Big.dat.upt|Config.ini.txt.upt|Core.bin.upt|Skin.plus.txt.upt|a.txt.upt|z.txt.upt"
programs=$TEST_DIR/programs
mkdir -p "$programs" && cp "$INSTALL_DIR/Update.exe" "$INSTALL_DIR/Quillo.exe" "$programs/" ||
    wine_fail "cannot keep the programs"

# A fresh old installation: the programs, an old file of each kind.
old_installation() {
    find "$INSTALL_DIR" -mindepth 1 -delete 2>/dev/null
    cp "$programs/Update.exe" "$programs/Quillo.exe" "$INSTALL_DIR/" || wine_fail "cannot install the programs"
    mkdir -p "$INSTALL_DIR/Bin"
    echo "old a" >"$INSTALL_DIR/a.txt"
    echo "old core" >"$INSTALL_DIR/Bin/Core"
    printf '[Info]\r\nVer=2.1.0\r\n' >"$INSTALL_DIR/Config.ini"
    yes "Big.dat old" | head -c 1048576 >"$INSTALL_DIR/Big.dat"
    echo "old z" >"$INSTALL_DIR/z.txt"
}

# Every file with its digest, the staging files and the reader's log aside.
snapshot() {
    (cd "$INSTALL_DIR" && find . -type f ! -name '*.upt' ! -name '*.upr' ! -name reader.log ! -name Update.log | LC_ALL=C sort | xargs sha256sum)
}

# run_case <name>: the updater against the prepared installation.
run_case() {
    echo "case: $1"
    update_start_reader
    snapshot >"$TEST_DIR/before-$1"
    update_run_in_background
    must "$1: no failure box" driver wait "Update" 40000
    check "$1: the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    snapshot >"$TEST_DIR/after-$1"
    check "$1: nothing installed changed" "" "$(diff "$TEST_DIR/before-$1" "$TEST_DIR/after-$1")"
    check "$1: no new folder, no journal" "no" \
        "$([ -e "$INSTALL_DIR/Plus" ] || [ -e "$INSTALL_DIR/Update.journal" ] && echo yes || echo no)"
    check "$1: every staging file stays" "$staged" "$(update_staging_files "$INSTALL_DIR")"
    check_same_bytes "$1: the large file is staged whole" "$down/Big.dat" "$INSTALL_DIR/Big.dat.upt"
    check "$1: the dialog stays open" "1" "$(driver_utf8 count "$UPDATE_DIALOG")"
    driver close "$UPDATE_DIALOG"
    update_wait_run
    must "$1: the reader was not started again" driver wait "Tolvane " 20000
    driver post "Tolvane " quit
    must "$1: the restarted reader did not end" driver gone "Tolvane " 10000
}

old_installation
chmod 0444 "$INSTALL_DIR/z.txt"
run_case read-only-target
chmod 0644 "$INSTALL_DIR/z.txt"

old_installation
rm -rf "$INSTALL_DIR/Bin" && echo "a file" >"$INSTALL_DIR/Bin"
run_case file-named-Bin

old_installation
driver hold "$(printf '%s\\Bin\\Core' "$INSTALL_WIN")" 60000 >"$TEST_DIR/hold.out" 2>&1 &
holder=$!
for i in $(seq 100); do grep -q held "$TEST_DIR/hold.out" && break; sleep 0.1; done
check "the holder holds Bin\\Core" "held" "$(tr -d '\r' <"$TEST_DIR/hold.out")"
run_case held-file-in-Bin
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null

# The folder on a disk of its own: the downloads fit (1048 KiB in whole
# pages), with less room left than the installation needs for its journal.
old_installation
mkdir -p "$TEST_DIR/keep" && cp -a "$INSTALL_DIR/." "$TEST_DIR/keep/" || wine_fail "cannot keep the installation"
used=$(du -sk --apparent-size "$INSTALL_DIR" | cut -f1)
mount -t tmpfs -o size=$(( (used + 1024 + 384) * 1024 )) tolvane-small "$INSTALL_DIR" ||
    wine_fail "cannot mount a small disk on the installation folder"
cp -a "$TEST_DIR/keep/." "$INSTALL_DIR/" || wine_fail "cannot fill the small disk"
used=$(df -k --output=used "$INSTALL_DIR" | tail -1)
mount -o remount,size=$(( (used + 1048 + 32) * 1024 )) "$INSTALL_DIR" || wine_fail "cannot shrink the small disk"
run_case disk-full
umount "$INSTALL_DIR"
wine_end
