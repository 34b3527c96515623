#!/usr/bin/env python3
"""Resident memory of the process before and after group records are built,
walked and dropped, to show that the record classes leak nothing.

    PYTHONPATH=<folder of _borelith_native> records_memory.py [--records 1000000] [--rounds 3]

Each round builds the given number of records in batches of 100,000 held at
once (WSTG records carrying every value kind they have, each with one WSTD
child, collected under LOCA records that are walked, and beside them failed
constructions and failed walks), then drops them. The
resident size after the first round is the baseline: the allocator keeps
what it took for the first batch. Later rounds must end where the first
ended. Exits 1 when they grew by more than --tolerance MiB.
"""
import argparse
import datetime
import gc
import os
import time

import _borelith_native as native

BATCH = 100_000
MOMENT = datetime.datetime(2024, 5, 1, 10, 30, 0, 250)


def resident_mib():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    return pages * os.sysconf("SC_PAGE_SIZE") / (1 << 20)


def build_batch(n):
    """n records: per 10 WSTG records (each with one WSTD) one LOCA."""
    locas, made = [], 0
    while made < n:
        wstgs = []
        for i in range(min(10, (n - made) // 2 or 1)):
            wstd = native.WSTD(loca_id="BH%d" % i, wstg_dpth=1.5, wstd_nmin=i, wstd_rem="seepage")
            wstgs.append(native.WSTG(loca_id="BH%d" % i, wstg_dpth=2.25, wstg_dtim=MOMENT,
                                     wstg_rem="rose to 1.2m", wstds=[wstd]))
            made += 2
        loca = native.LOCA(loca_id="BH", wstgs=wstgs)
        made += 1
        if len(loca.walk("WSTD")) != len(wstgs):
            raise SystemExit("walk lost records")
        locas.append(loca)
        # The failure paths release what they took: a construction that
        # fails after converting texts, a walk that fails with matches
        # gathered.
        try:
            native.WSTG(loca_id="BH", wstg_rem="converted before the failure", wstds=(1,))
        except TypeError:
            pass
        try:
            native.LOCA(wstgs=wstgs + [0]).walk("WSTD")
        except AttributeError:
            pass
    return locas


def one_round(total):
    built = 0
    while built < total:
        batch = build_batch(min(BATCH, total - built))
        built += min(BATCH, total - built)
        del batch
    gc.collect()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--records", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--tolerance", type=float, default=4.0, help="allowed growth in MiB")
    args = parser.parse_args()

    gc.collect()
    before = resident_mib()
    print(f"resident before: {before:8.1f} MiB")
    after = []
    for r in range(1, args.rounds + 1):
        start = time.perf_counter()
        one_round(args.records)
        after.append(resident_mib())
        print(f"after round {r}:   {after[-1]:8.1f} MiB  ({args.records:,} records in "
              f"{time.perf_counter() - start:.2f} s)")
    growth = after[-1] - after[0]
    print(f"growth after the first round: {growth:+.1f} MiB")
    return 1 if growth > args.tolerance else 0


if __name__ == "__main__":
    raise SystemExit(main())
