#!/usr/bin/env python3
"""Whole-process figures of the program's window beside the smallest WebKitGTK window
(build/minimal_webview), in one run: for 10 starts each, the time from process start
to the page's first command and the summed RSS of the process tree after the load;
then the CPU of Pastorium's process tree over 60 s with its window hidden.

Run inside an X session, e.g.:
  dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" python3 bench/window_startup.py
"""
import os
import pathlib
import re
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("PASTORIUM_BUILD", ROOT / "build"))
STARTS = int(os.environ.get("STARTS", "10"))
IDLE_SECONDS = int(os.environ.get("IDLE_SECONDS", "60"))
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def descendants(pid):
    children = {}
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            ppid = int(re.search(r"^PPid:\s+(\d+)", (entry / "status").read_text(), re.M).group(1))
        except (OSError, AttributeError):
            continue
        children.setdefault(ppid, []).append(int(entry.name))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            match = re.search(r"^VmRSS:\s+(\d+) kB", pathlib.Path(f"/proc/{pid}/status").read_text(), re.M)
        except OSError:
            continue
        if match:
            total += int(match.group(1))
    return total


def cpu_ticks(pids):
    total = 0
    for pid in pids:
        try:
            fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total


def env_for(home):
    env = dict(os.environ, HOME=str(home), XDG_DATA_HOME=str(home / "data"), XDG_CONFIG_HOME=str(home / "config"),
               XDG_CACHE_HOME=str(home / "cache"), NO_AT_BRIDGE="1", PASTORIUM_BENCH="1",
               WEBKIT_DISABLE_DMABUF_RENDERER="1")
    return env


def one_start(command, home):
    stderr_path = home / "stderr.txt"
    with open(stderr_path, "wb") as stderr:
        started = time.monotonic() * 1000
        process = subprocess.Popen(command, env=env_for(home), stdout=subprocess.DEVNULL, stderr=stderr)
        deadline = time.monotonic() + 60
        mark = None
        while mark is None and time.monotonic() < deadline:
            found = re.search(r"first command at ([\d.]+)", stderr_path.read_text(errors="replace"))
            if found:
                mark = float(found.group(1))
            else:
                time.sleep(0.005)
        time.sleep(3)  # the page has settled
        rss = rss_kib(descendants(process.pid))
        return process, (mark - started if mark else float("nan")), rss


def stop(process):
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def main():
    openbox = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1)
    programs = {"minimal": [str(BUILD / "minimal_webview")], "pastorium": [str(BUILD / "pastorium")]}
    results = {name: {"ms": [], "rss": []} for name in programs}
    with tempfile.TemporaryDirectory(prefix="pastorium-bench-") as scratch:
        for i in range(STARTS):
            for name, command in programs.items():  # interleaved, so both see the same machine load
                home = pathlib.Path(scratch) / f"{name}-{i}"
                home.mkdir()
                process, ms, rss = one_start(command, home)
                stop(process)
                results[name]["ms"].append(ms)
                results[name]["rss"].append(rss)

        home = pathlib.Path(scratch) / "idle"
        home.mkdir()
        process, _, _ = one_start(programs["pastorium"], home)
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Pastorium$"], capture_output=True,
                                text=True).stdout.split()
        if window:
            subprocess.run(["wmctrl", "-i", "-c", hex(int(window[0]))])  # the close button: hides it
        time.sleep(5)
        tree = descendants(process.pid)
        before = cpu_ticks(tree)
        time.sleep(IDLE_SECONDS)
        used = cpu_ticks(tree) - before
        stop(process)
    openbox.terminate()

    print(f"cores: {os.cpu_count()} (shared with other work while measuring)")
    for name, figures in results.items():
        print(f"{name:10s} first command: median {statistics.median(figures['ms']):7.1f} ms "
              f"(min {min(figures['ms']):.1f}, max {max(figures['ms']):.1f});  "
              f"RSS of the tree: median {statistics.median(figures['rss']) / 1024:6.1f} MiB")
    ratio_ms = statistics.median(results["pastorium"]["ms"]) / statistics.median(results["minimal"]["ms"])
    ratio_rss = statistics.median(results["pastorium"]["rss"]) / statistics.median(results["minimal"]["rss"])
    print(f"ratio pastorium/minimal: start {ratio_ms:.2f}x, RSS {ratio_rss:.2f}x (goal: at most 1.2x)")
    print(f"idle CPU, window hidden, {IDLE_SECONDS} s: {100.0 * used / CLOCK_TICKS / IDLE_SECONDS:.3f}% of one core "
          f"(goal: below 0.2%)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
