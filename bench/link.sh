# shellcheck shell=bash
# The real link of the benchmarks: two network namespaces joined by a
# vde_switch hub and a wirefilter that delays every frame by $delay ms each
# way (this kernel has no netem), nginx on the server's side, the clients on
# the other. Sourced after common.sh by the benchmarks that use it, which
# begin with link_begin and run as root inside their own network and mount
# namespace.

# link_begin NAME BUILD-DIR [TOOL...]: the start of a benchmark over the
# link. The posix build to run is $build (BUILD-DIR, or build/posix when it
# is empty); the link's tools and the TOOLs must be there; the script then
# runs itself again inside its namespaces, with $runs rounds and $work, a
# scratch folder named after NAME that the exit's clean-up removes with
# nginx and the link.
link_begin() {
    local name=$1 tool
    build=$(cd "${2:-$here/../build/posix}" && pwd)
    shift 2
    [ -x "$build/Update" ] || { echo "$(basename "$0"): $build/Update not built" >&2; exit 1; }
    for tool in vde_switch wirefilter ip curl nginx "$@"; do
        command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
            { echo "$(basename "$0"): $tool is missing (scripts/install-deps)" >&2; exit 1; }
    done
    [ "$(id -u)" = 0 ] || { echo "$(basename "$0"): run it as root (tap devices)" >&2; exit 1; }

    enter_private_network TOLVANE_BENCH_INSIDE nm bash ${TOLVANE_BENCH_TRACE:+-x} "$0" "$build"

    runs=${TOLVANE_BENCH_RUNS:-3}
    work=$(mktemp -d "/tmp/tolvane-bench-$name-XXXXXX")
    # nginx's workers run as root here, but make-release asks for the folder
    # to be open as it would have to be for "nobody".
    chmod o+x "$work"
    trap end_bench EXIT
}

end_bench() {
    stop_nginx
    end_link
    rm -rf "$work"
}

server=10.77.0.1
client=10.77.0.2
delay=25
client_ns=tolvane-link-$$
link_group=

# The wirefilter runs in a process group of its own (its shell, the sleep
# that holds its console open, itself), ended by that group's id.
stop_link() {
    [ -n "$link_group" ] || return 0
    kill -- "-$link_group" 2>/dev/null || true
    link_group=
    sleep 0.2
}

end_link() {
    stop_link
    [ -f "$work/vde.pid" ] && kill "$(cat "$work/vde.pid")" 2>/dev/null
    ip netns del "$client_ns" 2>/dev/null || true
}

in_client() {
    ip netns exec "$client_ns" "$@"
}

# make_link: the server's side, the hub with tap A, and the client's side, a
# namespace of its own, whose tap B the wirefilter opens and plugs into the
# hub (start_link); the update server's name leads to the server's side.
make_link() {
    ip netns add "$client_ns"
    in_client ip link set lo up
    vde_switch --daemon --hub --tap tlink0 --sock "$work/vde" --pidfile "$work/vde.pid" </dev/null >"$work/vde.log" 2>&1
    for _ in $(seq 100); do ip link show tlink0 >/dev/null 2>&1 && break; sleep 0.05; done
    ip addr add "$server/24" dev tlink0
    ip link set tlink0 up
    local host
    host=$(sed -n 's/^TOLVANE_UPDATE_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
    printf '127.0.0.1 localhost\n%s %s\n' "$server" "$host" >"$work/hosts"
    mount --bind "$work/hosts" /etc/hosts
}

# start_link [WIREFILTER-OPTION...]: (re)plugs the client's side with the
# delay and the options given.
start_link() {
    stop_link
    in_client setsid -f sh -c 'echo $$ >"$1"; shift; sleep infinity | wirefilter "$@"' link \
        "$work/link.pid" -v "$work/vde:tap://tlink1" -d "$delay" "$@" </dev/null >"$work/link.log" 2>&1
    for _ in $(seq 100); do
        [ -s "$work/link.pid" ] && in_client ip link show tlink1 >/dev/null 2>&1 && break
        sleep 0.05
    done
    link_group=$(cat "$work/link.pid")
    in_client ip addr add "$client/24" dev tlink1
    in_client ip link set tlink1 up
}

# serve RELEASE: nginx on the server's side, logging every request to
# $work/sent.log in the caller's log format "sent" (set in $nginx_http);
# returns once the client's side reaches it.
serve() {
    start_nginx "        listen $server:80;
        access_log $work/sent.log sent;
        include $1/nginx.conf;" "http://$server/down/update.asp?ver=1.0"
    for _ in $(seq 20); do
        in_client curl -s -o /dev/null --max-time 1 "http://$server/down/update.asp?ver=1.0" && return 0
    done
    echo "$(basename "$0"): the link carries nothing" >&2
    cat "$work/link.log" "$work/vde.log" >&2
    exit 1
}
