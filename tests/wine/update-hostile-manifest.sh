#!/bin/bash
# Hostile replies, one run of Update.exe each: a zero inside a name, names
# that the installation rules turn into climbing paths, a name whose target
# is another name's staging file, dot segments and control bytes that the URL
# canonicaliser would act on, escaped dot segments, the updater's own files,
# and names that Windows takes for one file or for a device. The updater
# refuses every one of them, so each run fails before any download: it
# changes no file outside the installation folder nor in it, and asks for
# nothing but the check.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
www=$TEST_DIR/www
down=$www/down
update_serve readme.txt 3000
update_serve a 2000
update_serve a.upt 2500
update_serve '.bin..\.bin..\e.bin' 100 evil
update_serve '.plus.txt..\.plus.txt..\e.plus.txt' 100 evil
for own in Update.exe update.JOURNAL Update.release; do
    update_serve "$own" 100 evil
done
# What requests that leave /down/ would find.
update_serve ../evil.txt 100 evil
update_serve ../index.html 100 evil
echo "old readme" >"$INSTALL_DIR/readme.txt"
echo "old a" >"$INSTALL_DIR/a"

# Every file of the prefix outside the installation with its size and time,
# but for Wine's registry files and WinInet's cache.
outside_files() {
    (cd "$WINEPREFIX" && find . -path "./drive_c/Program Files/Tolvane 阅读器" -prune -o -type f \
        -printf '%p %s %T@\n') | grep -v -e '^\./[a-z]*\.reg ' \
        -e '^\./drive_c/users/[^/]*/AppData/Local/Microsoft/Windows/INet' | LC_ALL=C sort
}

# The files of the installation with their digests, the reader's log left out.
inside_files() {
    (cd "$INSTALL_DIR" && find . -type f ! -name reader.log ! -name Update.log -exec md5sum {} + | sed 's|  \./| |' | LC_ALL=C sort -k2)
}

# hostile_run <label> <ok|fails> <reply> <requests after the check> <changed files>
hostile_run() {
    local label=$1 outcome=$2 reply=$3 requests=$4 changed=$5 name
    echo "== $label"
    : >"$TEST_DIR/nginx/access.log"
    update_reply "$reply"
    outside_files >"$TEST_DIR/outside-before.txt"
    inside_files >"$TEST_DIR/inside-before.txt"
    update_start_reader
    if [ "$outcome" = ok ]; then
        driver run 60000 "\"$INSTALL_WIN\\Update.exe\" $OLD_VERSION" >"$TEST_DIR/run.out" 2>&1
        check "$label: the updater ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
        must "$label: the reader was not started again" driver wait "Tolvane " 20000
        driver post "Tolvane " quit
        must "$label: the restarted reader did not end" driver gone "Tolvane " 10000
    else
        update_run_in_background
        check "$label: the failure box" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 30000)"
        driver close "$UPDATE_DIALOG"
        must "$label: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
        update_wait_run
        check "$label: exit code 1" "exit 1" "$UPDATE_RESULT"
        # The reader asked to quit comes back once the updater ends.
        must "$label: the reader was not started again" driver wait "Tolvane " 20000
        driver post "Tolvane " quit
        must "$label: the restarted reader did not end" driver gone "Tolvane " 10000
    fi
    check "$label: requests" "/down/update.asp?ver=$OLD_VERSION $requests" "$(update_requests | tr '\n' ' ')"
    outside_files >"$TEST_DIR/outside-after.txt"
    check "$label: files outside the installation that changed" "" \
        "$(LC_ALL=C comm -3 "$TEST_DIR/outside-before.txt" "$TEST_DIR/outside-after.txt" | paste -sd'|')"
    inside_files >"$TEST_DIR/inside-after.txt"
    local pattern='^$'
    for name in $changed; do
        check_same_bytes "$label: $name is installed" "$down/$name" "$INSTALL_DIR/$name"
        pattern="$pattern|^[0-9a-f]* $name\$"
    done
    check "$label: installed files that changed" "" \
        "$(LC_ALL=C comm -3 <(grep -Ev "$pattern" "$TEST_DIR/inside-before.txt") \
            <(grep -Ev "$pattern" "$TEST_DIR/inside-after.txt") | paste -sd'|')"
}

hostile_run "zero inside a name" fails '2.2.0|readme.txt\0,Core.bin,\r\n' "" ""
hostile_run "rules climb out of Bin" fails '2.2.0|.bin..\\.bin..\\e.bin,\r\n' "" ""
hostile_run "rules climb out of Plus" fails '2.2.0|.plus.txt..\\.plus.txt..\\e.plus.txt,\r\n' "" ""
hostile_run "target is another name's staging file" fails '2.2.0|a.upt,a,\r\n' "" ""
hostile_run "dot segment before a query" fails '2.2.0|..?a,\r\n' "" ""
hostile_run "trailing control byte" fails '2.2.0|..\016,\r\n' "" ""
hostile_run "escaped dot segment" fails '2.2.0|%%2e%%2e%%2fevil.txt,\r\n' "" ""
hostile_run "the updater's own files" fails '2.2.0|Update.exe,update.JOURNAL,Update.release,\r\n' "" ""
hostile_run "one file to Windows, or a device" fails '2.2.0|readme.txt,README.TXT,readme.txt.,nul.txt,CON,\r\n' "" ""
wine_end
