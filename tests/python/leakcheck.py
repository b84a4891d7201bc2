"""Detects Python allocations that survive repeated calls (leaked references or objects)."""

import gc
import tracemalloc


def assert_no_leak(call, *args, warmup=200, repeat=3000, limit_bytes=32 * 1024, **kwargs):
    """Run ``call(*args, **kwargs)`` many times and fail if Python-allocated memory grows.

    Exceptions raised by the call are part of the call (so error paths are checked too).
    A leak of even one small object per call grows by ``repeat`` objects, far above the limit.
    """

    def once():
        try:
            call(*args, **kwargs)
        except Exception:
            pass

    for _ in range(warmup):
        once()
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(repeat):
            once()
        gc.collect()
        after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    growth = after - before
    assert growth < limit_bytes, f"{getattr(call, '__name__', call)!r} grew Python memory by {growth} bytes over {repeat} calls"
