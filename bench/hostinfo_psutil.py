"""Times psutil's equivalents of one host-information round.

Each round reads per-CPU times, memory, disk and network counters, the
partitions and their usage, and the process and thread counts, as the
host-information benchmark's round does. Prints the mean seconds per round.
Run by Debian's /usr/bin/python3, which has python3-psutil.
"""
import sys
import time

import psutil


def one_round():
    psutil.cpu_times(percpu=True)
    psutil.virtual_memory()
    psutil.disk_io_counters()
    psutil.net_io_counters()
    for partition in psutil.disk_partitions():
        psutil.disk_usage(partition.mountpoint)
    threads = 0
    processes = 0
    for process in psutil.process_iter(["num_threads"]):
        processes += 1
        threads += process.info["num_threads"] or 0
    return processes, threads


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 50
    one_round()
    start = time.perf_counter()
    for _ in range(rounds):
        one_round()
    print((time.perf_counter() - start) / rounds)


if __name__ == "__main__":
    main()
