#!/bin/bash
# An updater built for an https update server checks and downloads over TLS:
# nginx refuses plain HTTP, serves TLS on 443 with a certificate from the
# test's CA, which Wine trusts as a system root, and the update installs.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/tests/wine/tls_common"

wine_map_update_host
tls_prepare
tls_install_https_updater
tls_serve_release
update_start_nginx "$(tls_listen server.pem) if (\$scheme = http) { return 403; }"
update_start_reader

update_run_succeeds
tls_check_installed
# Core.bin comes whole with its probe; readme.txt is measured, then
# downloaded.
check "requests: the check, two probes, one download, all over TLS" \
    "$(update_expected_requests /down/update.asp?ver=$OLD_VERSION /down/Core.bin /down/readme.txt /down/readme.txt)" \
    "$(update_requests_in_any_order)"
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000
wine_end
