# What the benchmarks share, sourced by each of them: an nginx of their own on
# loopback, the measure of one run and the median of a column. $work is the
# benchmark's scratch folder; the scripts run in a network namespace of their
# own, so port 80 and 443 are theirs. The caller sets $here to its folder.

. "$here/../scripts/netns-env"

# start_nginx SERVER-BLOCK PROBE-URL [CURL-OPTION...]: (re)starts nginx with
# the server block inside a plain http block (after the lines of
# $nginx_http, if set), and waits until the probe URL answers. nginx runs as
# a background job of the script: $nginx_pid.
start_nginx() {
    nginx_server=$1
    nginx_probe=$2
    shift 2
    stop_nginx
    cat >"$work/nginx.conf" <<CONF
$( [ "$(id -u)" = 0 ] && echo "user root;" )
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
    access_log off;
${nginx_http:-}
    client_body_temp_path $work/tmp;
    proxy_temp_path $work/tmp;
    fastcgi_temp_path $work/tmp;
    uwsgi_temp_path $work/tmp;
    scgi_temp_path $work/tmp;
    default_type application/octet-stream;
    sendfile on;
    server {
$nginx_server
    }
}
CONF
    /usr/sbin/nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" -g 'daemon off;' &
    nginx_pid=$!
    nginx_tries=0
    until curl -s -o /dev/null "$@" "$nginx_probe"; do
        nginx_tries=$((nginx_tries + 1))
        [ $nginx_tries -lt 200 ] || { echo "$(basename "$0"): nginx did not start" >&2; cat "$work/error.log" >&2; exit 1; }
        sleep 0.05
    done
}

stop_nginx() {
    [ -n "${nginx_pid:-}" ] || return 0
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
}

# measure COMMAND...: one line, the run's wall seconds and peak resident KiB.
# What the command prints goes to $work/out.txt.
measure() {
    measure_start=$(date +%s%N)
    /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >>"$work/out.txt" 2>&1
    measure_end=$(date +%s%N)
    echo "$(awk -v ns=$((measure_end - measure_start)) 'BEGIN { printf "%.3f", ns / 1e9 }') $(cat "$work/time.txt")"
}

# The median of the first column of the standard input.
median() {
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
