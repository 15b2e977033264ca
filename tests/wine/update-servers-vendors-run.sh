#!/bin/bash
# A whole update from an nginx set up the way vendors' sites often are: the
# check reply gzip-compressed, the files sent chunked without a length (ssi),
# one file moved behind a relative redirection, and long security headers on
# every reply. The update installs every file with the served bytes and ends
# with exit code 0.
. "$(dirname "$0")/../../scripts/wine-env"
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"

wine_map_update_host
policy="default-src 'self'"
for i in $(seq 40); do policy="$policy; img-src https://cdn$i.example.com"; done
update_start_nginx "
        gzip on; gzip_min_length 1; gzip_types text/plain;
        absolute_redirect off;
        add_header Strict-Transport-Security \"max-age=63072000; includeSubDomains\" always;
        add_header Content-Security-Policy \"$policy\" always;
        location /down/ { ssi on; ssi_types *; }
        location = /down/Skin.plus.txt { return 302 /down/moved/Skin.plus.txt; }"
down=$TEST_DIR/www/down
update_serve Core.bin 30000
mkdir -p "$down/moved" && update_serve moved/Skin.plus.txt 5000
update_serve readme.txt 3000
update_reply '2.2.0|Core.bin,Skin.plus.txt,readme.txt,\r\n'
echo "old readme" >"$INSTALL_DIR/readme.txt"
update_start_reader

# The set-up really does what it is meant to show.
check_url() {
    curl -s -o /dev/null -D - -H 'Accept-Encoding: gzip, deflate' "http://$TEST_ADDR$1" | tr -d '\r'
}
check "the check reply comes gzip-compressed" "Content-Encoding: gzip" \
    "$(check_url "/down/update.asp?ver=$OLD_VERSION" | grep -i '^Content-Encoding:')"
check "files come chunked" "Transfer-Encoding: chunked" "$(check_url /down/Core.bin | grep -i '^Transfer-Encoding:')"
check "the moved file's location is a path" "Location: /down/moved/Skin.plus.txt" \
    "$(check_url /down/Skin.plus.txt | grep -i '^Location:')"
check "reply headers are longer than 1 KiB" "yes" "$([ "$(check_url /down/readme.txt | wc -c)" -gt 1024 ] && echo yes)"

update_run_succeeds
check_same_bytes "Core.bin went to Bin\\Core" "$down/Core.bin" "$INSTALL_DIR/Bin/Core"
check_same_bytes "the moved Skin.plus.txt went to Plus\\Skin" "$down/moved/Skin.plus.txt" "$INSTALL_DIR/Plus/Skin"
check_same_bytes "readme.txt was replaced" "$down/readme.txt" "$INSTALL_DIR/readme.txt"
check "no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"
must "the new reader was not started" driver wait "Tolvane " 20000
driver post "Tolvane " quit
must "the new reader did not end" driver gone "Tolvane " 10000
wine_end
