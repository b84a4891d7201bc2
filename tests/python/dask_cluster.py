"""A Dask scheduler and workers as processes of their own, for the cluster tests: on 127.0.0.1,
or each on a host of its own (a network namespace on a private bridge that lives in a namespace
too, with addresses inside those namespaces only). Everything started is ended by its process
id, SIGKILL after a short grace (a worker whose scheduler is gone can sit in its shutdown for
minutes), and the namespaces are deleted, also when a test fails."""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import uuid

GRACE_SECONDS = 3.0
START_SECONDS = 60.0
FETCH_SECONDS = 1.0
SUBNET = "10.213.77"


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def namespaces_available() -> str | None:
    """None when this machine lets the tests make network namespaces, else why not."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    if shutil.which("ip") is None:
        return "iproute2's ip command is missing"
    name = f"tmprobe{os.getpid()}"
    made = subprocess.run(["ip", "netns", "add", name], capture_output=True, text=True)
    if made.returncode != 0:
        return f"ip netns add failed: {made.stderr.strip()}"
    subprocess.run(["ip", "netns", "del", name], capture_output=True)
    return None


def _ip(*args: str, netns: str | None = None) -> None:
    command = ["ip", "netns", "exec", netns, "ip", *args] if netns else ["ip", *args]
    subprocess.run(command, check=True, capture_output=True, text=True, timeout=30)


@contextlib.contextmanager
def private_hosts(count: int):
    """`count` hosts on one bridge: yields (namespace, address) per host."""
    tag = uuid.uuid4().hex[:6]
    switch = f"tm{tag}sw"
    hosts = [(f"tm{tag}h{i}", f"{SUBNET}.{i + 1}") for i in range(count)]
    made = []
    try:
        for name in [switch, *(name for name, _ in hosts)]:
            _ip("netns", "add", name)
            made.append(name)
            _ip("link", "set", "lo", "up", netns=name)
        _ip("link", "add", "br0", "type", "bridge", netns=switch)
        _ip("link", "set", "br0", "up", netns=switch)
        for i, (name, address) in enumerate(hosts):
            # Both ends are made inside namespaces: nothing touches the machine's own network.
            _ip("link", "add", "eth0", "type", "veth", "peer", "name", f"port{i}", "netns", switch, netns=name)
            _ip("link", "set", f"port{i}", "master", "br0", "up", netns=switch)
            _ip("addr", "add", f"{address}/24", "dev", "eth0", netns=name)
            _ip("link", "set", "eth0", "up", netns=name)
        yield hosts
    finally:
        for name in reversed(made):
            subprocess.run(["ip", "netns", "del", name], capture_output=True, timeout=30)


class Cluster:
    """A scheduler and `workers` single-threaded workers without nannies (a killed worker stays
    dead), each in `hosts[i]`'s namespace when hosts are given (scheduler on the first)."""

    def __init__(self, workers: int, hosts: list[tuple[str, str]] | None = None, cwd=None):
        self.hosts = hosts
        self.host = hosts[0][1] if hosts else "127.0.0.1"
        self.port = 8786 if hosts else free_port()
        self.address = f"tcp://{self.host}:{self.port}"
        self.cwd = cwd
        self.processes: list[subprocess.Popen] = []
        self.scheduler = self._start(0, ["distributed.cli.dask_scheduler", "--host", self.host, "--port",
                                         str(self.port), "--no-dashboard"])
        self.workers = [self._start(i + 1, ["distributed.cli.dask_worker", self.address, "--nthreads", "1",
                                            "--no-nanny", "--no-dashboard", "--host", self._host_of(i + 1)])
                        for i in range(workers)]

    def _host_of(self, index: int) -> str:
        return self.hosts[index][1] if self.hosts else "127.0.0.1"

    def _start(self, index: int, arguments: list[str]) -> subprocess.Popen:
        command = [sys.executable, "-m", *arguments]
        if self.hosts:
            command = ["ip", "netns", "exec", self.hosts[index][0], *command]  # exec: same pid
        process = subprocess.Popen(command, cwd=self.cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def run_on(self, index: int, code: str, timeout: float) -> subprocess.CompletedProcess:
        """Python `code` run on host `index` (this machine when there are no hosts)."""
        command = [sys.executable, "-c", code]
        if self.hosts:
            command = ["ip", "netns", "exec", self.hosts[index][0], *command]
        return subprocess.run(command, cwd=self.cwd, capture_output=True, text=True, timeout=timeout)

    def wait_for_workers(self, count: int) -> None:
        code = (f"import distributed\nwith distributed.Client({self.address!r}, timeout={START_SECONDS}) as c:\n"
                f"    c.wait_for_workers({count}, timeout={START_SECONDS})\n")
        done = self.run_on(len(self.hosts) - 1 if self.hosts else 0, code, timeout=2 * START_SECONDS)
        assert done.returncode == 0, done.stderr

    def signal_worker(self, index: int, signum: int) -> None:
        os.kill(self.workers[index].pid, signum)

    def stop(self) -> None:
        for process in self.processes:
            if process.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    process.send_signal(signal.SIGCONT)  # a stopped worker cannot end otherwise
                    process.terminate()
        deadline = time.monotonic() + GRACE_SECONDS
        for process in self.processes:
            try:
                process.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(timeout=30)

    def __enter__(self) -> Cluster:
        return self

    def __exit__(self, *exc) -> None:
        self.stop()


def when_busy(address: str, worker_pid: int, action, timeout: float = START_SECONDS):
    """Runs `action()` in a thread of its own once the worker with process id `worker_pid` has
    a task in hand, so a fault lands in the middle of a call; returns the thread."""
    def check_for(probe):
        target = next(worker for worker, pid in probe.run(os.getpid).items() if pid == worker_pid)
        return lambda: bool(probe.processing().get(target))

    return _when(address, check_for, action, timeout)


def when_results_held(address: str, action, timeout: float = START_SECONDS):
    """Runs `action()` in a thread of its own once the cluster holds a task's result and the
    call has had `FETCH_SECONDS` to fetch it, so a fault lands after a call has finished rows;
    returns the thread."""
    def fetched_then_action():
        time.sleep(FETCH_SECONDS)
        action()

    return _when(address, lambda probe: lambda: any(probe.has_what().values()), fetched_then_action, timeout)


def _when(address: str, check_for, action, timeout: float):
    """Polls `check_for(probe)`, a test made once for the probe client, until it holds; then
    runs `action()`."""
    import threading

    import distributed

    def watch():
        with distributed.Client(address, timeout=START_SECONDS, set_as_default=False) as probe:
            ready = check_for(probe)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline:
                if ready():
                    action()
                    return
                time.sleep(0.005)

    thread = threading.Thread(target=watch, daemon=True)
    thread.start()
    return thread
