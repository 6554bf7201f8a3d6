#!/usr/bin/env python3
"""Turns one run of settings_stores_bench (Google Benchmark JSON, with repetitions) into one table:
every operation and size, every store's median, its ratio to the fastest peer and to the limit;
then the project's targets, each with its measured ratio."""

import json
import sys

PEERS = ["QSettings", "KConfig", "GKeyFile"]
PROJECT = ["repository", "controller"]
CONTROLLER_LIMIT = "limit_TMDeviation"  # the limits on the controller's own key
STORE_ORDER = ["limit", CONTROLLER_LIMIT] + PEERS + PROJECT
OPERATIONS = [
    ("open", "open, parse, read one key"),
    ("get", "get one double (warm)"),
    ("set", "set one double (in memory)"),
    ("save", "save after one change"),
    ("first_use_empty", "first GetHVLSettings(), empty folder"),
    ("first_use_materialised", "first GetHVLSettings(), materialised file"),
    ("memory", "resident bytes per key"),
]
LIMIT_OF = {
    "open": "read the file's bytes",
    "get": "unordered_map lookup",
    "set": "unordered_map assignment",
    "save": "write+fsync+rename+fsync folder",
}
# What each store's save does, as traced on this machine.
SAVE_NOTES = {
    "limit": "write, fsync, rename, fsync folder; no lock, no re-read",
    "QSettings": "lock file (flock, fdatasync), re-read if changed, temp + fdatasync + rename; no folder fsync",
    "KConfig": "lock file (flock, fdatasync), re-read and merge, temp + fdatasync + rename; no folder fsync",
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
    medians, spreads = {}, {}
    for run in data["benchmarks"]:
        if run.get("aggregate_name") == "cv" and not run.get("error_occurred"):
            spreads[parse_name(run["run_name"])] = run["real_time"]
            continue
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        if run.get("error_occurred"):
            medians[parse_name(run["run_name"])] = None
            continue
        key = parse_name(run["run_name"])
        if run.get("run_type") != "aggregate" and key in medians:
            continue  # a single run stands in for the median only where no aggregate exists
        if key[0] == "memory":
            medians[key] = run.get("bytes_per_key")
        else:
            medians[key] = run["real_time"] * UNIT_NS[run["time_unit"]]
    return data.get("context", {}), medians, spreads


def show_time(ns):
    if ns is None:
        return "failed"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


def show(operation, value):
    if value is None:
        return "failed"
    return f"{value:.0f} B" if operation == "memory" else show_time(value)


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


def table(medians, spreads):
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
            to_peer = None if is_limit else ratio(value, peer_value)
            to_limit = None if is_limit else ratio(value, limit_of(medians, operation, store, keys))
            spread = spreads.get((operation, store, keys))
            shown_spread = "" if spread is None or operation == "memory" else f"{spread * 100:.0f}%"
            lines.append(f"{label if first else '':<44} {keys if keys and first else '':>7}  {store:<17} "
                         f"{show(operation, value):>10} {shown_spread:>5}  {show_ratio(to_peer):>13}  "
                         f"{show_ratio(to_limit):>8}")
            first = False
        if peer:
            lines.append(f"{'':<44} {'':>7}  {'':<17} {'':>10} {'':>5}  fastest peer: {peer}"
                         + (f"; limit: {LIMIT_OF[operation]}" if operation in LIMIT_OF else ""))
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


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: compare_table.py RESULTS.json")
    context, medians, spreads = load(sys.argv[1])
    out = [f"Settings stores, one run on {context.get('num_cpus', '?')} cpus at {context.get('date', '?')}: medians"
           " of the repetitions, cv = their coefficient of variation; ratios to the fastest peer and to the limit",
           ""]
    out += table(medians, spreads)
    out.append("How each store saves (traced on this machine):")
    out += [f"  {store:<17} {note}" for store, note in SAVE_NOTES.items()
            if any(s == store for _, s, _ in medians)]
    out += ["", "Targets (this run):"] + targets(medians)
    print("\n".join(out))


if __name__ == "__main__":
    main()
