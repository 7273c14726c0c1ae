#!/usr/bin/env python3
"""Times how soon an extraction shows its first files, and how long it takes in all.

    first_file.py [--rounds N] [--count K] ARCHIVE LABEL=COMMAND...
    first_file.py --make ARCHIVE ZUB        packs, with that zub, the archive this is meant for: 20 text
                                            files of 1 MB, then three files of 64 MiB of random bytes

Each COMMAND is a zub (or a wrapper) followed by its options, e.g. "build/bin/zub unpack -j 1"; the
script adds "-C DIR ARCHIVE". The commands run in turn (A B C A B C ...), N rounds (default 3), each
into an empty folder, which is polled every 5 ms for named files below it: zub names a file only once
it is complete, so a name that appears is a file a user can open. Every row shows the medians of the
time to the first file, to the first K files (default 20) and of the whole run, and the median of the
pair ratios of each to the first command's (least and greatest in brackets). The machine's load
average is printed with the results: ratios taken under another's load are ratios of that load."""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_archive(archive, zub):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import make_corpus
    with tempfile.TemporaryDirectory(prefix="zubri-first-") as work:
        folder = os.path.join(work, "first")
        os.makedirs(folder)
        rng = random.Random(20261218)
        for i in range(1, 21):
            make_corpus.write(f"{folder}/a{i:02}.txt", make_corpus.text(rng, 1000000))
        for i in range(1, 4):
            make_corpus.write(f"{folder}/z{i}.bin", make_corpus.noise(rng, 64 << 20))
        subprocess.run([zub, "pack", "-f", "-o", archive, folder], check=True, stdout=subprocess.DEVNULL)


def named_files(folder, enough):
    """How many files are named below the folder, counting up to `enough`."""
    count = 0
    for _, _, files in os.walk(folder):
        count += sum(1 for name in files if not name.startswith(".zubri"))
        if count >= enough:
            break
    return count


def run_once(command, archive, folder, count):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    start = time.monotonic()
    process = subprocess.Popen(command.split() + ["-C", folder, archive],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    first = first_k = None
    while process.poll() is None:
        if first_k is None:
            named = named_files(folder, count)
            now = time.monotonic() - start
            if first is None and named >= 1:
                first = now
            if named >= count:
                first_k = now
        time.sleep(0.005)
    total = time.monotonic() - start
    if process.returncode != 0:
        raise SystemExit(f"{command}: exit status {process.returncode}")
    return first if first is not None else total, first_k if first_k is not None else total, total


def ratio_text(values):
    return f"{statistics.median(values):.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    args = sys.argv[1:]
    if args[:1] == ["--make"] and len(args) == 3:
        make_archive(os.path.abspath(args[1]), args[2])
        return
    rounds, count = 3, 20
    while args[:1] in (["--rounds"], ["--count"]):
        if args[0] == "--rounds":
            rounds = int(args[1])
        else:
            count = int(args[1])
        args = args[2:]
    if len(args) < 2:
        raise SystemExit(__doc__)
    archive = os.path.abspath(args[0])
    commands = [arg.split("=", 1) for arg in args[1:]]
    results = {label: [] for label, _ in commands}
    with tempfile.TemporaryDirectory(prefix="zubri-first-") as work:
        for _ in range(rounds):
            for label, command in commands:
                results[label].append(run_once(command, archive, os.path.join(work, "x"), count))
    load = open("/proc/loadavg").read().split()[:3]
    base_label = commands[0][0]
    print(f"# {os.path.basename(archive)}: {rounds} rounds; load {' '.join(load)}; ratios to {base_label}")
    print(f"{'what':<24} {'1st file s':>10} {count:>4} files s {'total s':>8}   "
          f"{'1st file ratio':<20} {str(count) + ' files ratio':<20} total ratio")
    base = results[base_label]
    for label, _ in commands:
        runs = results[label]
        columns = [[run[i] / b[i] for run, b in zip(runs, base)] for i in range(3)]
        medians = [statistics.median(run[i] for run in runs) for i in range(3)]
        print(f"{label:<24} {medians[0]:>10.2f} {medians[1]:>12.2f} {medians[2]:>8.2f}   "
              f"{ratio_text(columns[0]):<20} {ratio_text(columns[1]):<20} {ratio_text(columns[2])}")


if __name__ == "__main__":
    main()
