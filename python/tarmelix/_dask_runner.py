"""How the tarmelix.dask functions run their tasks: on the call's Dask client, or in this
process when there is none; on a cluster with every wait bounded and a failed call's finished
rows kept."""

from __future__ import annotations

import asyncio
import contextlib
import math
import numbers
import os
import sys
import threading
import time
from collections.abc import Callable, Iterator, Sequence
from concurrent.futures import CancelledError
from typing import Any, NamedTuple

import dask
import pandas as pd
from distributed import Client, LocalCluster, default_client, wait
from distributed.client import ClosedClientError, FutureCancelledError, FuturesCancelledError

# Seconds a call on a cluster waits for its scheduler, or for the next task to finish, before it
# gives up.
DEFAULT_TIMEOUT = 120.0
EMBEDDED_WORKER_TTL = "60s"
# How often a waiting call looks at its deadline.
_CHECK_SECONDS = 1.0
# How long a call that is ending waits for a side answer of a scheduler that may be gone, or
# for its own client to close; and the least time a finished task's result may take to fetch.
_BRIEF_SECONDS = 3.0
# What a cluster that cannot be reached, or is lost, raises (a task's own failure and a
# function that cannot be sent are the caller's to see as they are).
_CLUSTER_FAILURES = (OSError, asyncio.TimeoutError, CancelledError, ClosedClientError)


class IncompleteError(RuntimeError):
    """A call that could not finish on its cluster. `partial` is the table of the rows that did
    finish (the call's columns, in the call's order); `finished` and `total` count its tasks."""

    def __init__(self, message: str, partial: pd.DataFrame, finished: int, total: int):
        super().__init__(message)
        self.partial, self.finished, self.total = partial, finished, total


def check_client(client) -> None:
    if client is not None and not isinstance(client, (Client, str)):
        raise TypeError(f"client must be None, \"local\", a distributed.Client or a scheduler address, got {client!r}")


def check_timeout(timeout) -> float:
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real) or not 0 < timeout < math.inf:
        raise ValueError(f"timeout must be a finite number of seconds > 0, got {timeout!r}")
    return min(float(timeout), threading.TIMEOUT_MAX)  # a thread refuses to wait any longer


def current_client() -> Client | None:
    try:
        return default_client()
    except ValueError:  # no default client
        return None


@contextlib.contextmanager
def client_for(client: Client | str, timeout: float) -> Iterator[Client]:
    """The client a call runs on: `client` itself, an embedded cluster's, or one connected to
    the scheduler at that address within `timeout` seconds."""
    if isinstance(client, Client):
        yield client
    elif client == "local":
        with local_cluster() as cluster, Client(cluster, set_as_default=False) as embedded:
            yield embedded
    else:
        # The timeout also bounds the client's attempts to reconnect to a lost scheduler.
        connected = Client(client, timeout=timeout, set_as_default=False)
        try:
            yield connected
        finally:
            # Closing a client whose scheduler is gone must not hang, nor hide why the call ended.
            with contextlib.suppress(Exception):
                connected.close(timeout=_BRIEF_SECONDS)


def local_cluster(n_workers: int | None = None) -> LocalCluster:
    """The embedded cluster of `client="local"`: `n_workers` (default: one per core)
    single-threaded worker processes, everything on 127.0.0.1, no dashboard, and a worker that
    misses its heartbeats for `EMBEDDED_WORKER_TTL` declared dead (its tasks move on)."""
    # The scheduler serves its HTTP routes even without a dashboard; keep them on loopback, on
    # a free port, instead of the default 8787 on every interface.
    with dask.config.set({"distributed.scheduler.worker-ttl": EMBEDDED_WORKER_TTL}):
        return LocalCluster(n_workers=n_workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                            host="127.0.0.1", dashboard_address=None,
                            scheduler_kwargs={"dashboard_address": "127.0.0.1:0"})


class Progress:
    """A one-line count of finished tasks on standard error, when asked for."""

    def __init__(self, what: str, total: int, shown: bool):
        self.what, self.total, self.shown, self.done = what, total, shown, -1

    def update(self, done: int) -> None:
        if self.shown and done != self.done:
            self.done = done
            end = "\n" if done == self.total else ""
            print(f"\r{self.what}: {done}/{self.total} tasks", end=end, file=sys.stderr, flush=True)


class Task(NamedTuple):
    function: Callable
    arguments: tuple
    rows: Any  # what the call's table needs to place the task's result


def run_here(tasks: Sequence[Task], what: str, progress: bool) -> dict[int, Any]:
    """The tasks called one after another in this process."""
    shown = Progress(what, len(tasks), progress)
    results: dict[int, Any] = {}
    for index, task in enumerate(tasks):
        shown.update(index)
        results[index] = task.function(*task.arguments)
    shown.update(len(results))
    return results


def run_on_cluster(client: Client | str, plan: Callable[[int | None], list[Task]], what: str, progress: bool,
                   timeout: float, assemble: Callable[[Sequence[Task], dict[int, Any]], pd.DataFrame]) -> pd.DataFrame:
    """The call's table from the cluster. Each task carries its inputs, so the scheduler can run
    it again anywhere. The call ends, with the finished rows kept in the error, when a task
    fails, when the scheduler cannot be reached or is lost, or when nothing has come for
    `timeout` seconds: no connection, no answer, no finished task."""
    tasks = plan(1)  # the smallest cluster's, until the scheduler says how many workers it has
    finished: dict[int, Any] = {}

    def stopped(reason: str) -> IncompleteError:
        return incomplete(what, reason, finished, len(tasks), lambda done: assemble(tasks, done))

    active = None
    try:
        with client_for(client, timeout) as active:
            tasks = plan(max(1, worker_count(active, timeout)))
            collect(active, tasks, finished, stopped, Progress(what, len(tasks), progress), timeout)
    except _CLUSTER_FAILURES as cause:
        reason = "could not connect to the scheduler" if active is None else "lost the cluster"
        raise stopped(f"{reason}: {described(cause)}") from cause
    return assemble(tasks, finished)


def collect(active: Client, tasks: Sequence[Task], finished: dict[int, Any],
            stopped: Callable[[str], IncompleteError], shown: Progress, timeout: float) -> None:
    """Runs the tasks, putting each result into `finished` by task index as it comes; raises
    `stopped(...)` when a task fails or none finishes for `timeout` seconds, and lets through
    what goes wrong with the cluster itself."""
    futures = [active.submit(task.function, *task.arguments, pure=False) for task in tasks]
    last_finish = time.monotonic()

    def left() -> float:
        return timeout - (time.monotonic() - last_finish)

    try:
        while len(finished) < len(futures):
            if left() <= 0:
                raise stopped(f"no task finished in the last {timeout:g} s ({connected_workers(active)})")
            pending = [future for index, future in enumerate(futures) if index not in finished]
            with contextlib.suppress(TimeoutError, asyncio.TimeoutError), active.as_current():
                wait(pending, timeout=min(left(), _CHECK_SECONDS), return_when="FIRST_COMPLETED")
            for index, future in enumerate(futures):
                if index in finished or not future.done():
                    continue
                try:  # a result held by a worker that dies meanwhile is computed again
                    finished[index] = future.result(timeout=max(left(), _BRIEF_SECONDS))
                except (TimeoutError, asyncio.TimeoutError):
                    break  # the deadline has passed
                except Exception as cause:
                    if future.status == "error":
                        raise stopped(f"a task failed: {cause!r}") from cause
                    raise
                last_finish = time.monotonic()
            shown.update(len(finished))
    finally:
        unfinished = [future for index, future in enumerate(futures) if index not in finished]
        if unfinished:
            # Only frees the cluster: a client that lost its scheduler refuses, or drops it.
            with contextlib.suppress(Exception):
                active.cancel(unfinished)


def worker_count(active: Client, seconds: float) -> int:
    """The scheduler's count of its workers, or an error after `seconds`: Client.scheduler_info
    waits for as long as reconnecting to a lost scheduler takes."""
    async def identity() -> dict:
        if active.scheduler is None:
            raise ClosedClientError("the client is closed")
        return await active.scheduler.identity(n_workers=0)

    return active.sync(identity, callback_timeout=seconds)["n_workers"]


def connected_workers(active: Client) -> str:
    try:
        workers = worker_count(active, _BRIEF_SECONDS)
    except Exception:
        return "the scheduler did not answer"
    return f"{workers} worker{'' if workers == 1 else 's'} connected"


def described(cause: Exception) -> str:
    """`cause` in one line; a cancellation by its reasons, as its text lists every task."""
    if isinstance(cause, FuturesCancelledError):
        reasons = sorted({group.reason for group in cause.error_groups})
    elif isinstance(cause, FutureCancelledError):
        reasons = [cause.reason]
    else:
        return repr(cause)
    return f"{type(cause).__name__}({', '.join(reasons)!r})"


def incomplete(what: str, reason: str, finished: dict[int, Any], total: int,
               assemble: Callable[[dict[int, Any]], pd.DataFrame]) -> IncompleteError:
    partial = assemble(finished)
    return IncompleteError(f"{what} stopped: {reason}; {len(finished)} of {total} tasks had finished, "
                           f"{len(partial):,} rows (kept in .partial)", partial, len(finished), total)


def run_tasks(client, plan: Callable[[int | None], list[Task]], what: str, progress: bool, timeout: float,
              assemble: Callable[[Sequence[Task], dict[int, Any]], pd.DataFrame]) -> pd.DataFrame:
    """The call's table: `plan(workers)` gives its tasks for a cluster of that many workers, or
    for this process (None); `assemble(tasks, results)` puts the results of any of them, by
    task index, into the table."""
    if client is None:
        client = current_client()
    if client is None:
        tasks = plan(None)
        return assemble(tasks, run_here(tasks, what, progress))
    return run_on_cluster(client, plan, what, progress, timeout, assemble)


def batches(items: Sequence, count: int) -> list[Sequence]:
    size = max(1, math.ceil(len(items) / max(1, count)))
    return [items[i:i + size] for i in range(0, len(items), size)]
