#!/usr/bin/env python3
"""Turns one run of settings_stores_bench (Google Benchmark JSON, with repetitions) into one table:
every operation and size, every store's median, its ratio to the fastest peer and to the limit;
then the project's targets, each with its measured ratio; then the figures of speed at every
size, ours against GKeyFile and the limits, each with its ratio and whether it meets its target."""

import json
import os
import sys
import textwrap

PEERS = ["QSettings", "KConfig", "GKeyFile"]
PROJECT = ["repository", "controller"]
CONTROLLER_LIMIT = "limit_TMDeviation"  # the limits on the controller's own key
GKEYFILE_LIMIT = "limit_GKeyFile"  # writing GKeyFile's file of the same keys
WORKBENCH = "GetRepository"  # the repository as the workbench opens it, with a mandatory folder
STORE_ORDER = ["limit", GKEYFILE_LIMIT, CONTROLLER_LIMIT] + PEERS + PROJECT + [WORKBENCH]
OPERATIONS = [
    ("open", "open, parse, read one key"),
    ("growth", "open time, 100000 / 10000 keys, in pairs"),
    ("get", "get one double (warm)"),
    ("set", "set one double (in memory)"),
    ("save", "save after one change (median single save)"),
    ("first_use_empty", "first GetHVLSettings(), empty folder"),
    ("first_use_materialised", "first GetHVLSettings(), file of every value"),
    ("memory", "resident bytes per key"),
    ("cold_open", "cold open: fresh process, parse, read one"),
    ("syscalls", "system calls of the first open"),
    ("instructions", "instructions, first open in a process"),
    ("warm_instructions", "instructions, second open in a process"),
]
COUNTS = {"syscalls", "instructions", "warm_instructions"}  # one sample: no spread
RATIOS = {"growth"}  # a counter that is a ratio, not a time
LIMIT_OF = {
    "open": "read the file's bytes",
    "get": "unordered_map lookup",
    "set": "unordered_map assignment",
    "save": "write+fsync+rename+fsync folder",
    "cold_open": "read the file's bytes",
    "syscalls": "read the file's bytes",
    "instructions": "read the file's bytes",
    "warm_instructions": "read the file's bytes",
}
# What each store's save does, as traced on this machine.
SAVE_NOTES = {
    "limit": "write, fsync, rename, fsync folder; no lock, no re-read",
    "QSettings": "lock file (flock, fdatasync), re-read if changed, temp + fdatasync + rename; no folder fsync",
    "KConfig": "lock file (flock, fdatasync), re-read and merge, temp + fdatasync + rename; no folder fsync",
    GKEYFILE_LIMIT: "GKeyFile's file of the same keys: write, fsync, rename, fsync folder; no lock, no re-read",
    "GKeyFile": "temp + fsync + rename + fsync folder; no lock, no merge (last writer wins)",
    "repository": "fcntl lock, re-read and merge, temp + fsync + rename + fsync folder",
}
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def parse_name(run_name):
    parts = [p for p in run_name.split("/") if ":" not in p and p != "manual_time"]
    keys = int(parts[2]) if len(parts) > 2 else None
    return parts[0], parts[1], keys


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians, spreads, labels = {}, {}, {}
    for run in data["benchmarks"]:
        if run.get("aggregate_name") == "cv" and not run.get("error_occurred"):
            # a row that times each iteration is read by its median iteration, and so is its spread
            spreads[parse_name(run["run_name"])] = run.get("iteration_median_ns", run["real_time"])
            continue
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        key = parse_name(run["run_name"])
        if run.get("error_occurred"):
            medians[key] = None
            if key[0] == "instructions":
                medians[("warm_instructions",) + key[1:]] = None
            continue
        if run.get("run_type") != "aggregate" and key in medians:
            continue  # a single run stands in for the median only where no aggregate exists
        if key[0] == "memory":
            medians[key] = run.get("bytes_per_key")
        elif key[0] == "syscalls":
            medians[key] = run.get("system_calls")
            labels[key] = run.get("label", "")
        elif key[0] == "growth":
            medians[key] = run.get("growth")
        elif key[0] == "instructions":
            medians[key] = run.get("instructions")
            medians[("warm_instructions",) + key[1:]] = run.get("warm_instructions")
        elif "iteration_median_ns" in run:
            medians[key] = run["iteration_median_ns"]
            if "file_bytes_per_key" in run:
                labels[key] = run["file_bytes_per_key"]
        else:
            medians[key] = run["real_time"] * UNIT_NS[run["time_unit"]]
            if "file_bytes_per_key" in run:
                labels[key] = run["file_bytes_per_key"]
    return data.get("context", {}), medians, spreads, labels


def show_time(ns):
    if ns is None:
        return "failed"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def show_count(value):
    for unit, scale in (("G", 1e9), ("M", 1e6), ("k", 1e3)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value:.0f}"


def show(operation, value):
    if value is None:
        return "failed"
    if operation == "memory":
        return f"{value:.0f} B"
    if operation == "syscalls":
        return f"{value:.0f} calls"
    if operation in COUNTS:
        return show_count(value)
    if operation in RATIOS:
        return f"{value:.2f}x"
    return show_time(value)


def ratio(a, b):
    return a / b if a is not None and b else None


def show_ratio(r):
    return "" if r is None else f"{r:.2f}x"


def fastest_peer(medians, operation, keys):
    found = [(medians[(operation, p, keys)], p) for p in PEERS if medians.get((operation, p, keys)) is not None]
    return min(found) if found else (None, None)


def limit_of(medians, operation, store, keys):
    if store == "controller" and medians.get((operation, CONTROLLER_LIMIT, keys)) is not None:
        return medians[(operation, CONTROLLER_LIMIT, keys)]
    return medians.get((operation, "limit", keys))


def table(medians, spreads, labels):
    groups = sorted({(op, keys) for op, _, keys in medians},
                    key=lambda g: ([o for o, _ in OPERATIONS].index(g[0]), g[1] or 0))
    lines = []
    header = (f"{'operation':<44} {'keys':>7}  {'store':<17} {'median':>10} {'cv':>5}  {'/fastest peer':>13}  "
              f"{'/limit':>8}")
    lines += [header, "-" * len(header)]
    for operation, keys in groups:
        label = dict(OPERATIONS)[operation]
        peer_value, peer = fastest_peer(medians, operation, keys)
        first = True
        for store in STORE_ORDER:
            if (operation, store, keys) not in medians:
                continue
            value = medians[(operation, store, keys)]
            is_limit = store.startswith("limit")
            to_peer = None if is_limit or operation in RATIOS else ratio(value, peer_value)
            to_limit = None if is_limit else ratio(value, limit_of(medians, operation, store, keys))
            spread = spreads.get((operation, store, keys))
            no_spread = spread is None or operation == "memory" or operation in RATIOS
            shown_spread = "" if no_spread else f"{spread * 100:.0f}%"
            lines.append(f"{label if first else '':<44} {keys if keys and first else '':>7}  {store:<17} "
                         f"{show(operation, value):>10} {shown_spread:>5}  {show_ratio(to_peer):>13}  "
                         f"{show_ratio(to_limit):>8}")
            if operation == "syscalls" and labels.get((operation, store, keys)):
                indent = " " * 56
                lines += textwrap.wrap(labels[(operation, store, keys)], width=130, initial_indent=indent,
                                       subsequent_indent=indent + "  ")
            first = False
        if peer:
            lines.append(f"{'':<44} {'':>7}  {'':<17} {'':>10} {'':>5}  fastest peer: {peer}"
                         + (f"; limit: {LIMIT_OF[operation]}" if operation in LIMIT_OF else ""))
        if operation == "save":
            own, theirs = labels.get(("save", "limit", keys)), labels.get(("save", GKEYFILE_LIMIT, keys))
            to_theirs = ratio(medians.get(("save", "repository", keys)), medians.get(("save", GKEYFILE_LIMIT, keys)))
            if to_theirs is not None:
                lines.append(f"{'':<44} {'':>7}  {'':<17} {'':>10} {'':>5}  repository / {GKEYFILE_LIMIT}: "
                             f"{show_ratio(to_theirs)}" + (f"; file bytes per key: ours {own:.1f}, GKeyFile's "
                                                             f"{theirs:.1f}" if own and theirs else ""))
        lines.append("")
    return lines


def targets(medians):
    m = lambda op, store, keys=10000: medians.get((op, store, keys))
    rows = []

    def check(text, value, limit, at_most=True):
        if value is None:
            rows.append(f"  {text}: not measured")
            return
        met = value <= limit if at_most else value >= limit
        rows.append(f"  {text}: {value:.2f}x (target {'<=' if at_most else '>='} {limit}x) {'met' if met else 'MISSED'}")

    for keys in (24, 10000, 100000):
        check(f"repository get / lookup limit, {keys} keys", ratio(m("get", "repository", keys), m("get", "limit", keys)), 1.5)
    check("controller get / lookup limit", ratio(m("get", "controller"), limit_of(medians, "get", "controller", 10000)),
          1.5)
    for store in PROJECT:
        check(f"{store} set / assignment limit", ratio(m("set", store), limit_of(medians, "set", store, 10000)), 2.0)
        check(f"fastest peer set / {store} set", ratio(fastest_peer(medians, "set", 10000)[0], m("set", store)), 2.0,
              at_most=False)
    check("repository save / write limit, 10000 keys", ratio(m("save", "repository"), m("save", "limit")), 1.3)
    for peer in PEERS:
        check(f"{peer} save / repository save, 10000 keys", ratio(m("save", peer), m("save", "repository")), 1.0,
              at_most=False)
    check("fastest peer open / repository open, 10000 keys",
          ratio(fastest_peer(medians, "open", 10000)[0], m("open", "repository")), 3.0, at_most=False)
    for operation in ("open", "save"):
        growth = ratio(m(operation, "repository", 100000), m(operation, "repository", 10000))
        rows.append(f"  repository {operation}, 100000 / 10000 keys: "
                    + ("not measured" if growth is None else
                       f"{growth:.2f}x (target <= 13x: linear 10x, 1.3x slack) {'met' if growth <= 13 else 'MISSED'}"))
    check("repository memory / leanest peer, 100000 keys",
          ratio(m("memory", "repository", 100000), fastest_peer(medians, "memory", 100000)[0]), 1.0)

    quoted = [
        ("get", 10000, "fastest peer get one double", "105-119 ns, GKeyFile"),
        ("set", 10000, "fastest peer set one double", "62-67 ns, QSettings"),
        ("open", 10000, "fastest peer open 10000 keys", "2.6 ms, GKeyFile"),
        ("save", 10000, "fastest peer save 10000 keys", "2.6 ms, GKeyFile"),
        ("memory", 100000, "leanest peer bytes per key", "148 B, GKeyFile"),
    ]
    rows.append("  figures of this machine kind, for comparison with this run:")
    for operation, keys, text, figure in quoted:
        value, peer = fastest_peer(medians, operation, keys)
        rows.append(f"    {text}: {show(operation, value)} {peer or ''} (quoted {figure})")
    rows.append(f"    lookup limit: {show_time(m('get', 'limit'))} (quoted 12-18 ns); "
                f"write limit 10000 keys: {show_time(m('save', 'limit'))} (quoted 1.4 ms)")
    return rows


def speed_at_every_size(medians, labels):
    """Each figure of the speed work as one row: the reference, ours, their ratio (ours / the
    reference), the target and whether this run meets it."""
    m = lambda op, store, keys: medians.get((op, store, keys))
    sizes = sorted({keys for op, _, keys in medians if op == "open" and keys})
    header = f"  {'figure':<70} {'reference':>10} {'ours':>10}  {'ratio':<22} {'target':<20}"
    rows = [header, "  " + "-" * (len(header) - 2)]

    def row(text, reference, ours, operation, target=None, note=""):
        r = ratio(ours, reference)
        if r is None:
            shown = "not measured"
        else:
            shown = f"{r:.2f}x" + (f" ({1 / r:.2f}x faster)" if r < 1 else f" ({r:.2f}x slower)") \
                if operation not in ("memory", "syscalls") else f"{r:.2f}x"
        verdict = ""
        if target is not None:
            verdict = f"<= {target}x " + ("not measured" if r is None else "met" if r <= target else "MISSED")
        rows.append(f"  {text:<70} {show(operation, reference) if reference is not None else '-':>10} "
                    f"{show(operation, ours) if ours is not None else '-':>10}  {shown:<22} {verdict or note:<20}")

    for keys in sizes:
        row(f"open + parse + first get, {keys} keys, against GKeyFile (in a loop)", m("open", "GKeyFile", keys),
            m("open", "repository", keys), "open", 0.8 if keys == 24 else None)
    growth_ours = ratio(m("open", "repository", 100000), m("open", "repository", 10000))
    growth_theirs = ratio(m("open", "GKeyFile", 100000), m("open", "GKeyFile", 10000))
    paired_ours, paired_theirs = m("growth", "repository", None), m("growth", "GKeyFile", None)

    def growth_row(text, theirs, ours):
        rows.append(f"  {text:<70} {show_ratio(theirs) or '-':>10} {show_ratio(ours) or '-':>10}  {'':<22} "
                    + ("<= 11x not measured" if ours is None else f"<= 11x {'met' if ours <= 11 else 'MISSED'}"))

    growth_row("open time, 100000 / 10000 keys, the rows above (GKeyFile / ours)", growth_theirs, growth_ours)
    growth_row("open time, 100000 / 10000 keys, in pairs (GKeyFile / ours)", paired_theirs, paired_ours)
    rows.append(f"  {'':<4}(linear is 10x; in pairs, each large open is timed beside small ones, so that the machine's"
                f" drift between two rows does not count; the median of the pairs' ratios)")
    for keys in sizes:
        row(f"cold open in a fresh process, {keys} keys, against GKeyFile", m("cold_open", "GKeyFile", keys),
            m("cold_open", "repository", keys), "cold_open", 0.4 if keys >= 10000 else None)
    for keys in sizes:
        row(f"save after one change, {keys} keys, against writing its own bytes", m("save", "limit", keys),
            m("save", "repository", keys), "save", 1.3 if keys >= 10000 else None)
        row(f"save after one change, {keys} keys, against writing GKeyFile's file", m("save", GKEYFILE_LIMIT, keys),
            m("save", "repository", keys), "save", 1.5)
    for keys in sorted({keys for op, _, keys in medians if op == "memory"}):
        row(f"resident bytes per key, {keys} keys, against GKeyFile", m("memory", "GKeyFile", keys),
            m("memory", "repository", keys), "memory", 0.7)
    # What the workbench's open needs: the repository's own reading of the user file and one open
    # of each layer file that is absent (here the mandatory folder's).
    own = m("syscalls", "repository", 24)
    needed = own + 1 if own is not None else None
    row("system calls, first open, 24 keys, GetRepository, against what it needs", needed,
        m("syscalls", WORKBENCH, 24), "syscalls", 1.0)
    rows.append(f"  {'':<4}(GetRepository with an empty mandatory folder and no admin path; it needs the repository's own"
                f" open of the user file, {show('syscalls', own)}, and 1 open of the absent mandatory file; reading the"
                f" file alone takes {show('syscalls', m('syscalls', 'limit', 24))}; each call is listed above)")
    for keys in sizes:
        row(f"instructions, open + parse + first get, {keys} keys, against GKeyFile",
            m("warm_instructions", "GKeyFile", keys), m("warm_instructions", "repository", keys), "warm_instructions",
            note="load-independent")
    for keys in sizes:
        row(f"instructions, cold open, {keys} keys, against GKeyFile",
            m("instructions", "GKeyFile", keys), m("instructions", "repository", keys), "instructions",
            note="load-independent")
    return rows


def load_note(context):
    cpus = context.get("num_cpus")
    start = context.get("load_avg") or []
    try:
        with open("/proc/loadavg") as f:
            end = float(f.read().split()[0])
    except OSError:
        end = None
    if not cpus or not start:
        return "Load of the machine: not known."
    busiest = max([start[0]] + ([end] if end is not None else []))
    state = "LOADED (other work shares the machine: times are noisier; the counts of instructions and calls are not)" \
        if busiest >= cpus / 2 else "quiet"
    return (f"Load of the machine: {start[0]:.1f} at the start, " + (f"{end:.1f} at the end" if end is not None else "?")
            + f", on {cpus} cpus: {state}.")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compare_table.py RESULTS.json")
    context, medians, spreads, labels = load(sys.argv[1])
    out = [f"Settings stores, one run on {context.get('num_cpus', '?')} cpus at {context.get('date', '?')}: medians"
           " of the repetitions, cv = their coefficient of variation; ratios to the fastest peer and to the limit",
           load_note(context), ""]
    out += table(medians, spreads, labels)
    out.append("How each store saves (traced on this machine):")
    out += [f"  {store:<17} {note}" for store, note in SAVE_NOTES.items()
            if any(s == store for _, s, _ in medians)]
    out += ["", "Targets (this run):"] + targets(medians)
    out += ["", "Speed at every size (this run; ratio = ours / reference; cold opens and counts: a fresh process per "
            "sample, file in the page cache; instructions: callgrind, user space, of a second open in the process as "
            "in the loop, or of the first, cold):"] + speed_at_every_size(medians, labels)
    print("\n".join(out))


if __name__ == "__main__":
    main()
