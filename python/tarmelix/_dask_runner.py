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
import time
from collections.abc import Callable, Iterator, Sequence
from typing import Any, NamedTuple

import dask
import pandas as pd
from distributed import Client, LocalCluster, default_client, wait

# Seconds a call on a cluster waits for the next task to finish before it gives up.
DEFAULT_TIMEOUT = 120.0
EMBEDDED_WORKER_TTL = "60s"
# How often a waiting call looks at its deadline.
_CHECK_SECONDS = 1.0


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
    if isinstance(timeout, bool) or not isinstance(timeout, numbers.Real) or not timeout > 0:
        raise ValueError(f"timeout must be a number of seconds > 0, got {timeout!r}")
    return float(timeout)


@contextlib.contextmanager
def client_for(client: Client | str | None) -> Iterator[Client | None]:
    """The client a call runs on; None: run in this process."""
    if isinstance(client, Client):
        yield client
    elif client == "local":
        with local_cluster() as cluster, Client(cluster, set_as_default=False) as embedded:
            yield embedded
    elif isinstance(client, str):
        with Client(client) as connected:
            yield connected
    else:
        try:
            active = default_client()
        except ValueError:  # no default client
            active = None
        yield active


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


def run_on_cluster(active: Client, tasks: Sequence[Task], what: str, progress: bool, timeout: float,
                   assemble: Callable[[dict[int, Any]], pd.DataFrame]) -> dict[int, Any]:
    """The tasks' results from the cluster. Each task carries its inputs, so the scheduler can
    run it again anywhere; the call ends when no task has finished for `timeout` seconds or a
    task fails, with the finished rows kept in the error."""
    futures = [active.submit(task.function, *task.arguments, pure=False) for task in tasks]
    shown = Progress(what, len(futures), progress)
    finished: dict[int, Any] = {}
    last_finish = time.monotonic()
    try:
        while len(finished) < len(futures):
            pending = [future for index, future in enumerate(futures) if index not in finished]
            left = timeout - (time.monotonic() - last_finish)
            if left <= 0:
                workers = len(active.scheduler_info().get("workers", {}))
                reason = (f"no task finished in the last {timeout:g} s ({workers} worker"
                          f"{'' if workers == 1 else 's'} connected)")
                raise incomplete(what, reason, finished, len(futures), assemble)
            with contextlib.suppress(TimeoutError, asyncio.TimeoutError), active.as_current():
                wait(pending, timeout=min(left, _CHECK_SECONDS), return_when="FIRST_COMPLETED")
            for index, future in enumerate(futures):
                if index in finished or not future.done():
                    continue
                try:  # a result held by a worker that dies meanwhile is computed again
                    finished[index] = future.result(timeout=timeout)
                except Exception as cause:
                    raise incomplete(what, f"a task failed: {cause!r}", finished, len(futures), assemble) from cause
                last_finish = time.monotonic()
            shown.update(len(finished))
        return finished
    finally:
        unfinished = [future for index, future in enumerate(futures) if index not in finished]
        if unfinished:
            active.cancel(unfinished)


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
    with client_for(client) as active:
        if active is None:
            tasks = plan(None)
            results = run_here(tasks, what, progress)
        else:
            tasks = plan(max(1, len(active.scheduler_info().get("workers", {}))))
            results = run_on_cluster(active, tasks, what, progress, timeout,
                                     lambda finished: assemble(tasks, finished))
    return assemble(tasks, results)


def batches(items: Sequence, count: int) -> list[Sequence]:
    size = max(1, math.ceil(len(items) / max(1, count)))
    return [items[i:i + size] for i in range(0, len(items), size)]
