"""Network namespaces that stand in for several hosts on one machine.

A test run gets N host namespaces joined through bridges that live in a hub
namespace of their own, so nothing is added to the root namespace and its
interfaces never see the test traffic. Names carry the creating process id,
so runs in parallel never collide.
"""

import os
import re
import signal
import subprocess
import time

FIRST_NET = "192.0.2"
SECOND_NET = "198.51.100"
PREFIX_LENGTH = 24
NAME_PATTERN = re.compile(r"^qv(\d+)(h\d+|hub)$")


class NetnsError(RuntimeError):
    pass


def _ip(*args):
    result = subprocess.run(["ip", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise NetnsError("ip %s: %s" % (" ".join(args), result.stderr.strip()))
    return result.stdout


def list_namespaces():
    """Names of the namespaces under /run/netns (the ones `ip netns` knows)."""
    try:
        return sorted(os.listdir("/run/netns"))
    except FileNotFoundError:
        return []


def _process_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def remove_stale_namespaces():
    """Deletes namespaces left by runs whose creating process is gone (a run
    killed with SIGKILL cannot clean up after itself). Live runs are untouched."""
    for name in list_namespaces():
        match = NAME_PATTERN.match(name)
        if match and not _process_alive(int(match.group(1))):
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)


class Host:
    def __init__(self, index, namespace, hostname, address, address2):
        self.index = index
        self.namespace = namespace
        self.hostname = hostname
        self.address = address
        self.address2 = address2


class Topology:
    """The hosts of one run. create() builds them; destroy() removes everything
    it built and may be called at any point, also after a partial create()."""

    def __init__(self, host_count, second_net=False, hostnames=None, run_id=None):
        if host_count < 1 or host_count > 250:
            raise NetnsError("host count must be between 1 and 250")
        self.run_id = run_id if run_id is not None else os.getpid()
        self.second_net = second_net
        self.hub = "qv%dhub" % self.run_id
        names = list(hostnames or [])
        self.hosts = []
        for i in range(1, host_count + 1):
            hostname = names[i - 1] if i <= len(names) and names[i - 1] else "qvhost%d" % i
            self.hosts.append(Host(i, "qv%dh%d" % (self.run_id, i), hostname,
                                   "%s.%d" % (FIRST_NET, i),
                                   "%s.%d" % (SECOND_NET, i) if second_net else ""))
        self._created = []

    def _add_namespace(self, name):
        # Recorded first: a signal that ends the set-up right after the add
        # must still find the namespace to delete (deleting one that was never
        # made is harmless).
        self._created.append(name)
        _ip("netns", "add", name)
        _ip("-n", name, "link", "set", "lo", "up")

    def _add_link(self, host, bridge, device, net):
        hub_end = "h%d%s" % (host.index, device)
        _ip("-n", self.hub, "link", "add", hub_end, "type", "veth",
            "peer", "name", device, "netns", host.namespace)
        _ip("-n", self.hub, "link", "set", hub_end, "master", bridge, "up")
        _ip("-n", host.namespace, "addr", "add", "%s.%d/%d" % (net, host.index, PREFIX_LENGTH),
            "broadcast", "%s.255" % net, "dev", device)
        _ip("-n", host.namespace, "link", "set", device, "up")

    def create(self):
        self._add_namespace(self.hub)
        bridges = [("br0", "eth0", FIRST_NET)]
        if self.second_net:
            bridges.append(("br1", "eth1", SECOND_NET))
        for bridge, _, _ in bridges:
            _ip("-n", self.hub, "link", "add", bridge, "type", "bridge")
            _ip("-n", self.hub, "link", "set", bridge, "up")
        for host in self.hosts:
            self._add_namespace(host.namespace)
            for bridge, device, net in bridges:
                self._add_link(host, bridge, device, net)

    def environment(self):
        env = {
            "QV_NETNS_SELF": self.hosts[0].namespace,
            "QV_NETNS_HOSTS": ",".join(h.namespace for h in self.hosts),
            "QV_NETNS_ADDRS": ",".join(h.address for h in self.hosts),
            "QV_NETNS_HOSTNAMES": ",".join(h.hostname for h in self.hosts),
            "QV_NETNS_BROADCAST": "%s.255" % FIRST_NET,
            "QV_NETNS_IN_HOST": os.path.join(os.path.dirname(os.path.abspath(__file__)), "in-host"),
        }
        if self.second_net:
            env["QV_NETNS_ADDRS2"] = ",".join(h.address2 for h in self.hosts)
            env["QV_NETNS_BROADCAST2"] = "%s.255" % SECOND_NET
        return env

    def destroy(self, grace_seconds=3.0):
        """Stops what still runs in the namespaces (processes this run started,
        found by id), then deletes the namespaces; their veths go with them."""
        for name in self._created:
            stop_pids(namespace_pids(name), grace_seconds)
        for name in reversed(self._created):
            subprocess.run(["ip", "netns", "del", name], stderr=subprocess.DEVNULL)
        self._created = []


def namespace_pids(name):
    result = subprocess.run(["ip", "netns", "pids", name], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    return [int(p) for p in result.stdout.split() if p.isdigit()]


def stop_pids(pids, grace_seconds):
    """SIGTERM, a bounded wait, then SIGKILL for what is left."""
    pids = [p for p in pids if p != os.getpid()]
    for pid in pids:
        _signal(pid, signal.SIGTERM)
    deadline = time.monotonic() + grace_seconds
    while pids and time.monotonic() < deadline:
        pids = [p for p in pids if _process_alive(p) and not _is_zombie(p)]
        if pids:
            time.sleep(0.05)
    for pid in pids:
        _signal(pid, signal.SIGKILL)


def _signal(pid, sig):
    try:
        os.kill(pid, sig)
    except ProcessLookupError:
        pass


def _is_zombie(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except (OSError, IndexError):
        return True


def in_host_command(namespace, hostname, argv):
    """The command line that runs argv inside a namespace with its own UTS
    namespace and host name."""
    return ["ip", "netns", "exec", namespace, "unshare", "--uts", "sh", "-c",
            'hostname "$0" && exec "$@"', hostname, *argv]
