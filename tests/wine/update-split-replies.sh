#!/bin/bash
# Reply headers that arrive in small pieces, the body's first bytes in the
# same piece as the header's end: the size comes from the header, and the
# installed file holds exactly the body, whose own first bytes look like a
# blank line and another header.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
body=$'\r\n\r\nHTTP/1.1 200 OK\r\n\r\nthe body of one.txt, whole'
printf 'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 17\r\nConnection: close\r\n\r\n2.2.0|one.txt,\r\n' \
    >"$TEST_DIR/reply-manifest"
printf 'HTTP/1.1 200 OK\r\nServer: split\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' ${#body} "$body" \
    >"$TEST_DIR/reply-file"
printf '%s' "$body" >"$TEST_DIR/expected"
# The probe's reply in pieces of 3 bytes, the download's in pieces of 7.
update_start_recorder "$TEST_DIR/reply-manifest" "$TEST_DIR/reply-file:3" "$TEST_DIR/reply-file:7"

update_run_in_background
update_wait_run
check "the update ended" "exit 0" "$UPDATE_RESULT"
check "two connections: check, and the probe that brings the body" "2" "$(wc -l <"$TEST_DIR/requests.txt")"
check_same_bytes "the installed file holds the body" "$TEST_DIR/expected" "$INSTALL_DIR/one.txt"
check "no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"
must "the reader was not started" driver wait "Tolvane " 20000
driver post "Tolvane " quit
wine_end
