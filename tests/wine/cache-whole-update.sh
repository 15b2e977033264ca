#!/bin/bash
# Update.exe, unsigned and signed, through varnish in front of nginx serving
# the chain 2.1.0, 2.2.0, 2.3.0 that tools/make-release wrote, with the
# release's own nginx.conf. A cache whose key leaves out the query string:
# a 2.2.0 installation updates, then a 2.1.0 one. Then, behind a fresh cache
# with varnish's own key, 2.2.0 is served, 2.3.0 published and the check
# purged, and a 2.2.0 installation updates. Every run ends wholly 2.3.0 (or
# 2.2.0 while that is served), and the origin sends each file's bytes once
# per cache.
. "$(dirname "$0")/../../scripts/wine-env"
. "$(dirname "$0")/signed_common"
signed_prepare
wine_begin "$0" "$@"
. "$TOLVANE_ROOT/scripts/wine-update-env"
. "$TOLVANE_ROOT/scripts/varnish-env"
trap 'status=$?; varnish_stop "$TEST_DIR/varnish-path"; varnish_stop "$TEST_DIR/varnish-default"; (exit $status); wine_cleanup' EXIT

# A cache answers as the update server: one whose key leaves out the query
# string on $TEST_ADDR, one with varnish's own key beside it; nginx behind
# them has an address of its own.
ORIGIN_ADDR=127.201.$(echo "$TEST_ADDR" | cut -d. -f3-)
DEFAULT_CACHE_ADDR=127.202.$(echo "$TEST_ADDR" | cut -d. -f3-)
wine_map_update_host
signed_make_releases
for version in 2.1.0 2.2.0 2.3.0; do
    previous=()
    [ $version = 2.1.0 ] || previous=(--previous "$TEST_DIR/unsigned-$last")
    "$TOLVANE_ROOT/tools/make-release" "${previous[@]}" $version "$TEST_DIR/tree-$version" \
        "$TEST_DIR/unsigned-$version" >/dev/null 2>&1 || wine_fail "tools/make-release failed"
    last=$version
done

# origin <release>: nginx on $ORIGIN_ADDR with the release's configuration;
# its log names each reply's status and the path asked.
origin() {
    local dir=$TEST_DIR/nginx
    if [ -f "$dir/nginx.pid" ]; then
        kill "$(cat "$dir/nginx.pid")" 2>/dev/null
        sleep 0.3
    fi
    mkdir -p "$dir" || wine_fail "cannot create $dir"
    cat >"$dir/nginx.conf" <<EOF
user root;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
    log_format sent '\$status \$request_method \$request_uri';
    access_log $dir/access.log sent;
    client_body_temp_path $dir/body;
    proxy_temp_path $dir/proxy;
    fastcgi_temp_path $dir/fastcgi;
    uwsgi_temp_path $dir/uwsgi;
    scgi_temp_path $dir/scgi;
    server {
        listen $ORIGIN_ADDR:80;
        include "$1/nginx.conf";
    }
}
EOF
    nginx -e "$dir/error.log" -c "$dir/nginx.conf" || wine_fail "nginx does not start, see $dir/error.log"
}

# Both caches run for the whole case, started before any Wine program: a
# varnish started between two runs has been seen to leave the next program
# without a window.
varnish_start "$TEST_DIR/varnish-path" "$TEST_ADDR" "$ORIGIN_ADDR" path &&
    varnish_start "$TEST_DIR/varnish-default" "$DEFAULT_CACHE_ADDR" "$ORIGIN_ADDR" default ||
    wine_fail "varnish does not start"

# fresh_cache <key>: the update server's name leads to the cache of that
# key, emptied, and the origin's log begins anew.
fresh_cache() {
    local address=$TEST_ADDR
    [ "$1" = path ] || address=$DEFAULT_CACHE_ADDR
    varnish_clear "$TEST_DIR/varnish-$1" || wine_fail "cannot empty the cache"
    printf '127.0.0.1 localhost\n%s %s\n' "$address" "$UPDATE_HOST" >"$TEST_DIR/hosts"
    : >"$TEST_DIR/nginx/access.log"
}

# The files under /down/ that the origin sent in full, each with a count.
# A delta is named by its file and "~delta".
sent_in_full() {
    sed -n 's|^200 GET /down/\([^?]*\)$|\1|p' "$TEST_DIR/nginx/access.log" | grep -vx update.asp |
        sed -E 's/\.[0-9a-f]{16}\.[0-9a-f]{16}\.upd$/~delta/' | LC_ALL=C sort |
        uniq -c | awk '{ printf "%s=%s ", $2, $1 }'
}

# updates <what> <build> <from> <to>: one whole run of that build's updater.
updates() {
    local what=$1 tree=$TEST_DIR/tree-$4 file
    OLD_VERSION=$3
    signed_install "$3"
    rm -f "$INSTALL_DIR/reader.log"
    signed_use_updater "$2"
    update_start_reader
    update_run_succeeds "$what"
    for file in Quillo.exe Bin/Core Plus/Skin Config.ini readme.txt; do
        check_same_bytes "$what: $file" "$tree/$file" "$INSTALL_DIR/$file"
    done
    check "$what: no staging file is left" "" "$(update_staging_files "$INSTALL_DIR")"
    must "$what: the new reader was not started" driver wait "Tolvane " 20000
    update_wait_reader_lines 3
    driver post "Tolvane " quit
    driver gone "Tolvane " 10000 >/dev/null 2>&1
}

for build in unsigned signed; do
    if [ $build = signed ]; then releases=$TEST_DIR/release; else releases=$TEST_DIR/unsigned; fi
    origin "$releases-2.3.0"
    fresh_cache path
    updates "$build, key without the query: 2.2.0" $build 2.2.0 2.3.0
    updates "$build, key without the query: then 2.1.0" $build 2.1.0 2.3.0
    # 2.2.0 is the base of the deltas for Bin\Core and the reader; 2.1.0
    # gets those files whole.
    check "$build, key without the query: each file sent once" \
        "Config.ini.txt=1 Core.bin=1 Core.bin~delta=1 Quillo.exe=1 Quillo.exe~delta=1 Skin.plus.txt=1 readme.txt=1 " \
        "$(sent_in_full)"

    origin "$releases-2.2.0"
    fresh_cache default
    updates "$build, purged at a release: 2.1.0 to 2.2.0" $build 2.1.0 2.2.0
    : >"$TEST_DIR/nginx/access.log"
    origin "$releases-2.3.0"
    varnish_purge "$DEFAULT_CACHE_ADDR" "/down/update.asp?ver=2.1.0" "/down/update.asp?ver=2.2.0"
    updates "$build, purged at a release: then 2.2.0 to 2.3.0" $build 2.2.0 2.3.0
    check "$build, purged at a release: the changed files sent once" \
        "Config.ini.txt=1 Core.bin~delta=1 Quillo.exe~delta=1 readme.txt=1 " "$(sent_in_full)"
done
wine_end
