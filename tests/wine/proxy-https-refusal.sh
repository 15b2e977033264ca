#!/bin/bash
# Through squid's tunnel the certificate is checked as without a proxy: a
# server whose certificate comes from a CA nobody trusts gets no request,
# the failure box shows and nothing is installed.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"
. "$TOLVANE_ROOT/tests/wine/proxy_common"

proxy_update_host
tls_prepare
tls_serve_release
update_start_nginx "$(tls_listen stranger.pem) $(tls_redirect_downloads)"
proxy_settings "$SQUID_ADDR:$SQUID_PORT"
proxy_start_squid
update_start_reader

update_run_in_background
must "no failure box" driver wait "Update" 30000
check "the box's text" "升级失败，请检测网络后，重新升级..." "$(driver_utf8 box "Update" 5000)"
must "the box did not close" driver gone "Update" 10000
check "readme.txt is the old one" "old readme" "$(cat "$INSTALL_DIR/readme.txt")"
check "nothing is installed" "" "$(ls "$INSTALL_DIR/Bin" 2>/dev/null)"
check "squid's log: the tunnels were opened" "yes" \
    "$(proxy_requests | grep -q " $UPDATE_HOST:443\$" && echo yes || echo no)"
check "nginx's log: no file was asked for over TLS" "" \
    "$(grep -v ' 301 ' "$TEST_DIR/nginx/access.log" | grep '/down/' | grep -v update.asp)"
driver close "$UPDATE_DIALOG"
must "the dialog did not close" driver gone "$UPDATE_DIALOG" 10000
update_wait_run
wine_end
