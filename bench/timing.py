"""Wall-clock timing of benchmark calls."""
import time


def best_of(repeats, call):
    """The shortest of `repeats` timed runs of `call`, in seconds, and the
    value of the last run."""
    best, value = float("inf"), None
    for _ in range(repeats):
        value = None  # the last run's value is released before the clock starts
        start = time.perf_counter()
        value = call()
        best = min(best, time.perf_counter() - start)
    return best, value
