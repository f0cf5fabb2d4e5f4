#!/usr/bin/env bash
# Runs the name resolution tests inside a network namespace of their own:
# loopback only, a dnsmasq on 127.0.0.1:53 with the test names, and a hosts
# file the system resolver (and so the echo client) sees. Nothing leaves the
# namespace.
#
# usage: run_resolver_tests.sh TEST_BINARY
# exits 77 (skipped) when it cannot make a namespace.
set -u

SKIP=77
binary=${1:?usage: run_resolver_tests.sh TEST_BINARY}

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIP: the resolver namespace tests need root (ip netns, dnsmasq on port 53)"
    exit $SKIP
fi
for tool in ip dnsmasq; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: '$tool' is not installed"
        exit $SKIP
    fi
done

ns=orve-dns-$$
etc=/etc/netns/$ns
work=$(mktemp -d)
dnsmasq_pid=

cleanup() {
    if [[ -n $dnsmasq_pid ]]; then
        kill "$dnsmasq_pid" 2>/dev/null
        wait "$dnsmasq_pid" 2>/dev/null
    fi
    ip netns del "$ns" 2>/dev/null
    rm -rf "$etc" "$work"
    rmdir /etc/netns 2>/dev/null
    true
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if ! ip netns add "$ns" 2>"$work/netns.err"; then
    echo "SKIP: cannot make a network namespace: $(cat "$work/netns.err")"
    exit $SKIP
fi
in_ns() { ip netns exec "$ns" "$@"; }

# ip netns exec lays these over /etc inside the namespace.
mkdir -p "$etc"
echo "nameserver 127.0.0.1" >"$etc/resolv.conf"
cat >"$etc/hosts" <<'HOSTS'
127.0.0.1 localhost
127.0.0.2 echo.orve.test
203.0.113.9 unroutable.orve.test unroutable.elsewhere
HOSTS

in_ns ip link set lo up || exit 1
# Packets for this range go nowhere: the host there never answers the echo.
in_ns ip route add 198.51.100.0/24 dev lo || exit 1

# Names under orve.test are answered here alone (unknown ones: NXDOMAIN);
# with no upstream server every other name is refused.
in_ns dnsmasq --keep-in-foreground --conf-file=/dev/null --user=root \
    --no-resolv --no-hosts --listen-address=127.0.0.1 --bind-interfaces --port=53 \
    --local=/orve.test/ \
    --host-record=silent.orve.test,198.51.100.7 \
    --host-record=unroutable.orve.test,198.51.100.8 \
    --cname=alias.orve.test,silent.orve.test \
    --log-queries --log-facility="$work/dnsmasq.log" &
dnsmasq_pid=$!

# Ready once port 53 (0x0035) is bound on 127.0.0.1.
for _ in $(seq 50); do
    if in_ns grep -q '0100007F:0035' /proc/net/udp 2>/dev/null; then
        break
    fi
    if ! kill -0 "$dnsmasq_pid" 2>/dev/null; then
        echo "dnsmasq did not start"
        cat "$work/dnsmasq.log" 2>/dev/null
        exit 1
    fi
    sleep 0.1
done

status=0
run_suite() {
    echo "== $1"
    in_ns env ORVE_RESOLVER_NETNS=1 QT_QPA_PLATFORM=offscreen \
        "$binary" --gtest_filter='ResolverNetns*' || status=1
}

in_ns sysctl -q -w net.ipv4.ping_group_range="1 0"
run_suite "raw ICMP socket"
# The namespace keeps its own setting: unprivileged datagram sockets now.
if in_ns sysctl -q -w net.ipv4.ping_group_range="0 2147483647"; then
    run_suite "ICMP datagram socket"
fi

if [[ $status -ne 0 ]]; then
    echo "== dnsmasq log"
    cat "$work/dnsmasq.log"
fi
exit $status
