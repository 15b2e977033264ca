#!/bin/bash
# The https updater is never led back to plain HTTP: files whose https
# address answers 301 to http://, then a check that does the same. Each run
# shows the failure box and ends with exit code 1; nothing is installed, no
# staging file is left, no request goes out in the clear after the
# redirection, and the reader comes back.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"

wine_map_update_host
tls_prepare
tls_serve_release
tls_install_https_updater
tree=$(update_tree "$INSTALL_DIR")
update_start_reader

# refused_run <what>: one run that must end in the failure box, closed by
# the user, with the installation as it was.
refused_run() {
    update_run_in_background
    must "$1: no failure box" driver wait "Update" 60000
    check "$1: the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    must "$1: the box did not close" driver gone "Update" 10000
    driver close "$UPDATE_DIALOG"
    must "$1: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$1: the run ends with exit code 1" "exit 1" "$UPDATE_RESULT"
    check "$1: nothing is installed or staged" "$tree" "$(update_tree "$INSTALL_DIR" | sed 's/|reader.log//')"
}

update_start_nginx "$(tls_listen server.pem)
    location /down/ { if (\$scheme = https) { return 301 http://$UPDATE_HOST\$request_uri; } }"
refused_run "files moved to http"
check "files moved to http: only the https requests, each answered 301" "" \
    "$(grep '/down/' "$TEST_DIR/nginx/access.log" | grep -v update.asp | grep -v '" 301 ')"
must "files moved to http: the reader was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "files moved to http: the reader was asked to quit, then started again" \
    "start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"

tls_restart_nginx "$(tls_listen server.pem)
    if (\$scheme = https) { return 301 http://$UPDATE_HOST\$request_uri; }"
: >"$TEST_DIR/nginx/access.log"
refused_run "check moved to http"
check "check moved to http: the check was asked for once, over https" "1" \
    "$(grep -c 'update.asp' "$TEST_DIR/nginx/access.log")"
check "check moved to http: the reader was left alone" "3" "$(reader_log | wc -l)"
driver post "Tolvane " quit
must "the reader did not end" driver gone "Tolvane " 10000
wine_end
