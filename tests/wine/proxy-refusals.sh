#!/bin/bash
# Proxies that do not carry the update, with the update server known only to
# squid: a proxy port where nothing listens, a malformed proxy setting (the
# check fails as WinInet fails it, and the reader is left alone), and squid
# asking for credentials for everything but the check (the reader is asked
# to quit, then every probe and download is refused, and it comes back).
# Each run shows the failure box and installs nothing; proxy credentials are
# never sent.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_update_host
update_start_nginx
proxy_serve_release
tree=$(update_tree "$INSTALL_DIR")
update_start_reader

# refused_run <what>: one run that must end in the failure box, closed by
# the user, with the installation as it was.
refused_run() {
    update_run_in_background
    must "$1: no failure box" driver wait "Update" 30000
    check "$1: the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
    must "$1: the box did not close" driver gone "Update" 10000
    driver close "$UPDATE_DIALOG"
    must "$1: the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
    update_wait_run
    check "$1: the failed run ends with exit code 1" "exit 1" "$UPDATE_RESULT"
    check_same_bytes "$1: readme.txt is the old one" "$TEST_DIR/old-readme.txt" "$INSTALL_DIR/readme.txt"
    check "$1: nothing is installed or staged" "$tree" "$(update_tree "$INSTALL_DIR" | sed 's/|reader.log//')"
}

proxy_settings "$SQUID_ADDR:$SQUID_PORT"
refused_run "nothing listens"
check "nothing listens: the reader was left alone" "start $OLD_VERSION" "$(update_reader_events)"

proxy_start_squid credentials
proxy_settings "$SQUID_ADDR:port"
refused_run "malformed setting"
check "malformed setting: the reader was left alone" "start $OLD_VERSION" "$(update_reader_events)"
check "malformed setting: squid saw no request" "" "$(proxy_requests)"
check "no request reached nginx so far" "" "$(update_requests)"

proxy_settings "$SQUID_ADDR:$SQUID_PORT"
refused_run "credentials asked for"
# The reader asked to quit comes back as the updater ends; its log line may
# follow the updater's exit by a moment.
must "credentials asked for: the reader was not started again" driver wait "Tolvane " 20000
update_wait_reader_lines 3
check "credentials asked for: the reader was asked to quit, then started again" \
    "start $OLD_VERSION|quit $OLD_VERSION|start " "$(update_reader_events)"
base="http://$UPDATE_HOST/down"
# The probes go a few at once, so any file may be the first refused.
check "squid's log: the check passed, then a probe was refused" \
    "200 http://$UPDATE_HOST/down/update.asp?ver=$OLD_VERSION|407 $base/" \
    "$(proxy_requests | head -2 | paste -sd'|' | sed 's|/down/[^/]*$|/down/|')"
check "squid's log: every other request refused" "" "$(proxy_requests | tail -n +2 | grep -v '^407 ')"
check "nginx's log: only the check" "/down/update.asp?ver=$OLD_VERSION" "$(update_requests)"
wine_end
