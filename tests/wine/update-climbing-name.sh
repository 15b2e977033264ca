#!/bin/bash
# Listed names that would leave the installation folder ("..\evil.txt",
# "C:evil.txt") are neither asked for nor written anywhere, though the
# server has files under those names; the good name beside them is
# installed.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
update_start_nginx
down=$TEST_DIR/www/down
update_serve good.txt 3000
# What a request for the bad names would find, were it made.
update_serve evil.txt 100
cp "$down/evil.txt" "$TEST_DIR/www/evil.txt" || wine_fail "cannot write the decoy file"
update_reply '2.2.0|..\\evil.txt,C:evil.txt,good.txt,\r\n'
check "the served manifest holds the names as written" '2.2.0|..\evil.txt,C:evil.txt,good.txt,' \
    "$(head -1 "$TEST_DIR/www/check.txt" | tr -d '\r\n')"
# The prefix's files before the run, so that every file the run adds shows.
(cd "$WINEPREFIX" && find . -type f | LC_ALL=C sort) >"$TEST_DIR/before.txt"
update_start_reader

driver run 60000 "\"$INSTALL_WIN\\Update.exe\" $OLD_VERSION" >"$TEST_DIR/run.out" 2>&1
check "the updater ended with exit code 0" "exit 0" "$(tr -d '\r' <"$TEST_DIR/run.out")"
check_same_bytes "the good name is installed" "$down/good.txt" "$INSTALL_DIR/good.txt"
# The good name's small file comes whole with its probe.
check "requests: the check, then the good name only" \
    "/down/update.asp?ver=$OLD_VERSION /down/good.txt " "$(update_requests | tr '\n' ' ')"
must "the reader was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 3
(cd "$WINEPREFIX" && find . -type f | LC_ALL=C sort) >"$TEST_DIR/after.txt"
# Besides the installed file the run adds only WinInet's cache of the check
# reply, the reader's log, the updater's own record of the run and Wine's
# registry files.
check "no file named evil.txt in the prefix" "" "$(cd "$WINEPREFIX" && find . -iname '*evil*')"
check "the files the run added to the prefix" \
    "./drive_c/Program Files/Tolvane 阅读器/good.txt" \
    "$(LC_ALL=C comm -13 "$TEST_DIR/before.txt" "$TEST_DIR/after.txt" | grep -v '^\./[a-z]*\.reg$' |
        grep -v -e '/reader\.log$' -e '/Update\.log$' -e '^\./drive_c/users/[^/]*/AppData/Local/Microsoft/Windows/INet' | paste -sd'|')"
driver post "Tolvane " quit
must "the restarted reader did not end" driver gone "Tolvane " 10000
wine_end
