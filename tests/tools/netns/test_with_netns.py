"""The runner's contract: exit codes, environment, host names, and that no
namespace or process outlives a run, however it ends."""

import os
import signal
import subprocess
import tempfile
import time
import unittest

TOOLS = os.environ.get("QV_NETNS_TOOLS") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "netns")
WITH_NETNS = os.path.join(TOOLS, "with-netns")
IN_HOST = os.path.join(TOOLS, "in-host")


def namespaces_of(pid):
    try:
        names = os.listdir("/run/netns")
    except FileNotFoundError:
        return []
    return sorted(n for n in names if n.startswith("qv%dh" % pid) or n == "qv%dhub" % pid)


def wait_until(predicate, seconds=10.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def run(args, **kwargs):
    return subprocess.run([WITH_NETNS, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=60, **kwargs)


class ExitAndCleanUp(unittest.TestCase):
    def test_exit_code_is_the_commands_and_namespaces_are_gone(self):
        for command, expected in ((["true"], 0), (["sh", "-c", "exit 3"], 3),
                                  (["no-such-command-here"], 127)):
            with self.subTest(command=command):
                process = subprocess.Popen([WITH_NETNS, "--", *command], stderr=subprocess.DEVNULL)
                self.assertEqual(process.wait(timeout=60), expected)
                self.assertEqual(namespaces_of(process.pid), [])

    def test_sigterm_stops_the_command_and_removes_the_namespaces(self):
        process = subprocess.Popen([WITH_NETNS, "--", "sleep", "60"])
        try:
            self.assertTrue(wait_until(lambda: len(namespaces_of(process.pid)) == 3))
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=30), 128 + signal.SIGTERM)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        self.assertEqual(namespaces_of(process.pid), [])

    def test_a_command_that_ignores_sigterm_is_killed_after_the_grace_period(self):
        with tempfile.TemporaryDirectory() as folder:
            marker = os.path.join(folder, "trapped")
            process = subprocess.Popen([WITH_NETNS, "--", "sh", "-c",
                                        "trap '' TERM; touch \"$0\"; sleep 60; exit 0", marker])
            self._expect_killed_after_grace(process, marker)
        self.assertEqual(namespaces_of(process.pid), [])

    def _expect_killed_after_grace(self, process, marker):
        try:
            self.assertTrue(wait_until(lambda: os.path.exists(marker)))
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=40), 128 + signal.SIGKILL)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()

    def test_processes_left_in_other_hosts_are_stopped(self):
        script = ('ns2=$(echo "$QV_NETNS_HOSTS" | cut -d, -f2); '
                  '"$0" "$ns2" left -- sleep 60 & echo $!')
        result = run(["--", "sh", "-c", script, IN_HOST])
        self.assertEqual(result.returncode, 0, result.stderr)
        stray = int(result.stdout.split()[0])
        self.assertTrue(wait_until(lambda: not os.path.exists("/proc/%d" % stray)),
                        "process %d outlived the run" % stray)


class Environment(unittest.TestCase):
    def test_variables_and_host_names_describe_every_host(self):
        script = ('echo "$(hostname)|$QV_NETNS_SELF|$QV_NETNS_HOSTS|$QV_NETNS_ADDRS|$QV_NETNS_ADDRS2|'
                  '$QV_NETNS_HOSTNAMES|$(readlink /proc/self/ns/net)|$(stat -L -c %i /run/netns/$QV_NETNS_SELF)"; '
                  'ns3=$(echo "$QV_NETNS_HOSTS" | cut -d, -f3); '
                  '"$QV_NETNS_IN_HOST" "$ns3" third -- sh -c \'echo "$(hostname)|$(ip -4 -o addr show dev eth1)"\'')
        result = run(["--hosts", "3", "--second-net", "--hostname", "sender", "--", "sh", "-c", script])
        self.assertEqual(result.returncode, 0, result.stderr)
        first, second = result.stdout.strip().split("\n")
        hostname, this, hosts, addrs, addrs2, hostnames, netns, inode = first.split("|")
        self.assertEqual(hostname, "sender")
        self.assertEqual(hosts.split(","), [this, this[:-1] + "2", this[:-1] + "3"])
        self.assertEqual(addrs, "192.0.2.1,192.0.2.2,192.0.2.3")
        self.assertEqual(addrs2, "198.51.100.1,198.51.100.2,198.51.100.3")
        self.assertEqual(hostnames, "sender,qvhost2,qvhost3")
        self.assertEqual(netns, "net:[%s]" % inode)
        self.assertNotEqual(netns, os.readlink("/proc/self/ns/net"))
        self.assertTrue(second.startswith("third|"), second)
        self.assertIn("198.51.100.3/24 brd 198.51.100.255", second)

    def test_listing_tests_runs_without_namespaces(self):
        result = run(["--", "sh", "-c", "readlink /proc/self/ns/net; echo $QV_NETNS_SELF", "--gtest_list_tests"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, os.readlink("/proc/self/ns/net") + "\n\n")

    def test_in_host_refuses_an_unknown_namespace(self):
        result = subprocess.run([IN_HOST, "qv0h9", "x", "--", "true"], stderr=subprocess.PIPE, text=True, timeout=10)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("no network namespace named qv0h9", result.stderr)


if __name__ == "__main__":
    unittest.main()
