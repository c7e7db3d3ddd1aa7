#!/usr/bin/env python3
"""VostraDesk beside a bare Qt WebEngine window: memory and start-up, side by side, in one run.

Both programs start the same way on one Xvfb display: VostraDesk on a prepared program folder
(logging in automatically against the service simulator, then the main window with its five
welcome pages), the bare window (bench/bare_webview.cpp) on the dictionary tab's welcome page.
For each start:
  - start-up: the time from the start of the process until its main window is mapped (a
    visible top-level window of the process whose type is _NET_WM_WINDOW_TYPE_NORMAL; VostraDesk's
    login dialog is of the dialog type and does not count), polled with xdotool and xprop; the
    time until VostraDesk's first window (the login dialog) is mapped is given beside it;
  - memory: the proportional set size (Pss of /proc/PID/smaps_rollup) summed over the process
    and all its descendants (Qt WebEngine's zygotes, GPU, network and renderer processes) once
    the sum has settled, and its parts by process type.
The two programs take turns, RUNS starts each; the figures are medians, the ratios are
VostraDesk's median over the bare window's.

usage: desk_memory.py --folder PROGRAM_FOLDER --bare BARE_WEBVIEW --url URL --simulator-log LOG
                      [--runs N] [--readme README.md]
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

POLL = 0.02            # s between two looks for the window
SAMPLE = 0.5           # s between two memory samples
SETTLE_SAMPLES = 6     # the sum has settled when this many samples in a row ...
SETTLE_SPREAD = 0.01   # ... lie within 1 % of each other, with the same processes
SETTLE_MIN = 4.0       # s after the window is mapped, at the earliest
SETTLE_MAX = 40.0      # s after the window is mapped, at the latest (then marked)
WINDOW_TIMEOUT = 60.0
# The pages VostraDesk asks the platform for at start-up: login page, the five welcome pages.
WELCOME_PAGES = ("DictWelcome", "ExamWelcome", "TranWelcome", "PassWelcome", "expert")
MARK_BEGIN = "<!-- desk-memory: begin (written by bench/desk_memory) -->"
MARK_END = "<!-- desk-memory: end -->"


class Failure(Exception):
    pass


# ---- processes -----------------------------------------------------------------------------------

def process_tree(pid):
    """The process and all its descendants, as {pid: parent pid}."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, todo = {pid: None}, [pid]
    while todo:
        p = todo.pop()
        for child in children.get(p, []):
            found[child] = p
            todo.append(child)
    return found


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def command_line(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return [a.decode(errors="replace") for a in f.read().split(b"\0") if a]
    except OSError:
        return []


def process_type(pid, tree):
    """main, or the kind of a Qt WebEngine helper: Chromium's --type (zygote, gpu-process,
    utility...). A zygote's children are forked without a new command line: those of the
    sandboxed zygote are renderers, those of the other zygote utility processes."""
    if tree[pid] is None:
        return "main"
    argv = command_line(pid)
    kind = next((a[7:] for a in argv if a.startswith("--type=")), None)
    parent = tree[pid]
    if kind == "zygote" and tree[parent] is not None:
        return "utility" if "--no-zygote-sandbox" in command_line(parent) else "renderer"
    return kind or (os.path.basename(argv[0]) if argv else "other")


def sample(root):
    """{pid: (type, Pss kB)} of the tree."""
    tree = process_tree(root)
    out = {}
    for pid in tree:
        kb = pss_kb(pid)
        if kb is not None:
            out[pid] = (process_type(pid, tree), kb)
    return out


def total_mb(snapshot):
    return sum(kb for _, kb in snapshot.values()) / 1024


def end_tree(process):
    """Ends the program and whatever it started, by process id."""
    pids = list(process_tree(process.pid)) if process.poll() is None else []
    for sig in (signal.SIGTERM, signal.SIGKILL):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        try:
            process.wait(3)
            break
        except subprocess.TimeoutExpired:
            continue
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{p}") for p in pids[1:]):
        time.sleep(0.05)


# ---- X -------------------------------------------------------------------------------------------

class Display:
    def __init__(self):
        self.start()

    def start(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.name = ":" + number.decode().strip()
        self.env = {**os.environ, "DISPLAY": self.name}

    def run(self, *argv):
        return subprocess.run(argv, env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def close(self):
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait()

    def restart(self):
        self.close()
        self.start()


def wait_for_main_window(display, process, started):
    """Seconds from `started` until the first window of the process is mapped, and until its
    main window is (a normal top-level window; the same one for the bare window)."""
    window_types = {}
    first = None
    while True:
        now = time.monotonic()
        if process.poll() is not None:
            raise Failure(f"the program ended (exit code {process.returncode}) before its window")
        if now - started > WINDOW_TIMEOUT:
            raise Failure("no window within %d s" % WINDOW_TIMEOUT)
        for window in display.run("xdotool", "search", "--onlyvisible", "--pid",
                                  str(process.pid)).split():
            if first is None:
                first = now - started
            if not window_types.get(window):
                # The window's own type comes first; a dialog lists NORMAL after it as its
                # fallback.
                value = display.run("xprop", "-id", window, "_NET_WM_WINDOW_TYPE")
                window_types[window] = value.partition("= ")[2].split(",")[0].strip()
            if window_types[window] == "_NET_WM_WINDOW_TYPE_NORMAL":
                return first, now - started
        time.sleep(POLL)


def wait_until_settled(process):
    """The tree's snapshot once its Pss sum has settled, and whether it did."""
    started = time.monotonic()
    history = []
    while True:
        time.sleep(SAMPLE)
        if process.poll() is not None:
            raise Failure(f"the program ended (exit code {process.returncode}) while measured")
        snapshot = sample(process.pid)
        history.append(snapshot)
        recent = history[-SETTLE_SAMPLES:]
        elapsed = time.monotonic() - started
        if elapsed >= SETTLE_MIN and len(recent) == SETTLE_SAMPLES:
            totals = [total_mb(s) for s in recent]
            same_processes = all(s.keys() == recent[-1].keys() for s in recent)
            if same_processes and max(totals) - min(totals) <= SETTLE_SPREAD * max(totals):
                return snapshot, True
        if elapsed >= SETTLE_MAX:
            return snapshot, False


# ---- one start -----------------------------------------------------------------------------------

class Start:
    def __init__(self, first_s, mapped_s, snapshot, settled):
        self.first_s = first_s
        self.mapped_s = mapped_s
        self.total_mb = total_mb(snapshot)
        self.settled = settled
        self.parts = {}  # type -> [count, MB]
        for kind, kb in snapshot.values():
            part = self.parts.setdefault(kind, [0, 0.0])
            part[0] += 1
            part[1] += kb / 1024

    def part_mb(self, kind):
        return self.parts.get(kind, [0, 0.0])[1]

    def count(self, kind):
        return self.parts.get(kind, [0, 0.0])[0]


def dump_main_process_maps(pid, program, folder):
    """With DESK_MEMORY_MAPS=FOLDER: the main process's PSS by mapped file (heap, stacks and
    anonymous memory by their names), largest first, one file per start, to find what a change
    added."""
    by_name = {}
    name = None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            fields = line.split()
            if "-" in fields[0] and ":" not in fields[0]:
                name = fields[5] if len(fields) > 5 else "[anonymous]"
            elif fields[0] == "Pss:":
                by_name[name] = by_name.get(name, 0) + int(fields[1])
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, f"{os.path.basename(program)}-{int(time.time() * 1000)}.txt")
    with open(path, "w") as out:
        for mapped, kb in sorted(by_name.items(), key=lambda item: -item[1]):
            out.write(f"{kb:8d} kB  {mapped}\n")


def measure(display, argv, env):
    # A runtime folder of its own each time: no lock or socket of an earlier start is met.
    private = tempfile.mkdtemp(prefix="vostra-desk-bench-")
    run_env = {**display.env, **env, "XDG_RUNTIME_DIR": private, "TMPDIR": private,
               "QTWEBENGINE_DISABLE_SANDBOX": "1"}
    os.chmod(private, 0o700)
    log_path = os.path.join(private, "output.log")
    started = time.monotonic()
    with open(log_path, "wb") as log:
        process = subprocess.Popen(argv, env=run_env, stdout=log, stderr=subprocess.STDOUT)
    try:
        first, mapped = wait_for_main_window(display, process, started)
        snapshot, settled = wait_until_settled(process)
        if os.environ.get("DESK_MEMORY_MAPS"):
            dump_main_process_maps(process.pid, argv[0], os.environ["DESK_MEMORY_MAPS"])
        return Start(first, mapped, snapshot, settled)
    except Failure as e:
        with open(log_path, errors="replace") as log:
            tail = log.read().splitlines()[-30:]
        raise Failure("\n".join([f"{os.path.basename(argv[0])}: {e}; its last output:"] + tail))
    finally:
        end_tree(process)
        shutil.rmtree(private, ignore_errors=True)


def measure_once_more_on_failure(display, argv, env):
    """A start that fails is tried once more on a new display: on a shared machine the X server
    is now and then lost under a running program."""
    try:
        return measure(display, argv, env)
    except Failure as e:
        print(f"  {e}\n  (trying that start once more)", file=sys.stderr, flush=True)
        display.restart()
        return measure(display, argv, env)


def welcome_requests(log_path, offset):
    """The welcome pages asked for in the simulator's log since `offset`, and the new offset."""
    with open(log_path, "rb") as f:
        f.seek(offset)
        text = f.read().decode(errors="replace")
        end = f.tell()
    asked = set(re.findall(r"client\.php\?active=(\w+)", text))
    return asked, end


# ---- report --------------------------------------------------------------------------------------

def median(values):
    return statistics.median(values)


def report(bare, desk, runs):
    bare_pss, desk_pss = median([s.total_mb for s in bare]), median([s.total_mb for s in desk])
    bare_up, desk_up = median([s.mapped_s for s in bare]), median([s.mapped_s for s in desk])
    desk_first = median([s.first_s for s in desk])
    lines = [
        f"Medians of {runs} starts each, taken in turns:",
        "",
        "| | bare web-view window | VostraDesk | ratio |",
        "|---|---:|---:|---:|",
        f"| PSS of the process tree, settled | {bare_pss:.1f} MB | {desk_pss:.1f} MB "
        f"| **{desk_pss / bare_pss:.2f}×** |",
    ]
    kinds = []
    for s in bare + desk:
        for kind in s.parts:
            if kind not in kinds:
                kinds.append(kind)
    order = {"main": 0, "renderer": 1, "gpu-process": 2, "utility": 3, "zygote": 4}
    kinds.sort(key=lambda k: (order.get(k, 9), k))
    for kind in kinds:
        def cell(starts):
            counts = sorted({s.count(kind) for s in starts})
            count = "/".join(str(c) for c in counts)
            return f"{median([s.part_mb(kind) for s in starts]):.1f} MB ({count})"
        lines.append(f"| … of which {kind} (processes) | {cell(bare)} | {cell(desk)} | |")
    lines += [
        f"| time until the main window is mapped | {bare_up * 1000:.0f} ms | {desk_up * 1000:.0f} ms "
        f"| **{desk_up / bare_up:.2f}×** |",
        f"| … until the first window is mapped (VostraDesk: the login dialog) | {bare_up * 1000:.0f} ms "
        f"| {desk_first * 1000:.0f} ms | {desk_first / bare_up:.2f}× |",
    ]
    unsettled = sum(not s.settled for s in bare + desk)
    if unsettled:
        lines.append("")
        lines.append(f"{unsettled} of the starts had not settled after {SETTLE_MAX:.0f} s; "
                     "their last sample counts.")
    each = "PSS by start (MB), bare: " + ", ".join(f"{s.total_mb:.1f}" for s in bare) + \
           "; VostraDesk: " + ", ".join(f"{s.total_mb:.1f}" for s in desk)
    each2 = "Main window mapped after (ms), bare: " + \
            ", ".join(f"{s.mapped_s * 1000:.0f}" for s in bare) + "; VostraDesk: " + \
            ", ".join(f"{s.mapped_s * 1000:.0f}" for s in desk)
    lines += ["", each + ".", each2 + "."]
    return lines, desk_pss / bare_pss, desk_up / bare_up


def write_readme(path, lines, machine):
    text = open(path, encoding="utf-8").read()
    block = "\n".join([MARK_BEGIN, "", machine, ""] + lines + ["", MARK_END])
    if MARK_BEGIN in text and MARK_END in text:
        head, rest = text.split(MARK_BEGIN, 1)
        text = head + block + rest.split(MARK_END, 1)[1]
    else:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def machine_line():
    cpu = "?"
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    load = os.getloadavg()[0]
    return (f"Taken on {time.strftime('%Y-%m-%d')}: {cpu}, {os.cpu_count()} cores "
            f"(load {load:.1f} at the end), Xvfb, software rendering.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--folder", required=True, help="VostraDesk's prepared program folder")
    parser.add_argument("--bare", required=True, help="the bare_webview program")
    parser.add_argument("--url", required=True, help="the page the bare window shows")
    parser.add_argument("--simulator-log", required=True, help="the simulator's --verbose log")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--readme", help="write the figures into this file's desk-memory block")
    args = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "xprop"):
        if not shutil.which(tool):
            print(f"desk_memory: {tool} is missing", file=sys.stderr)
            return 1

    folder = os.path.abspath(args.folder)
    desk_argv = [os.path.join(folder, "VostraDesk")]
    bare_argv = [os.path.abspath(args.bare), args.url]
    env = {"VOSTRA_HOME": folder}
    display = Display()
    bare, desk = [], []
    try:
        log_offset = os.path.getsize(args.simulator_log)
        for i in range(args.runs):
            bare.append(measure_once_more_on_failure(display, bare_argv, env))
            log_offset = welcome_requests(args.simulator_log, log_offset)[1]
            desk.append(measure_once_more_on_failure(display, desk_argv, env))
            asked, log_offset = welcome_requests(args.simulator_log, log_offset)
            missing = [p for p in WELCOME_PAGES if p not in asked]
            if missing:
                raise Failure("VostraDesk did not ask for the welcome pages " + ", ".join(missing))
            print(f"  start {i + 1}/{args.runs}: bare {bare[-1].total_mb:.1f} MB, "
                  f"{bare[-1].mapped_s * 1000:.0f} ms; VostraDesk {desk[-1].total_mb:.1f} MB, "
                  f"{desk[-1].mapped_s * 1000:.0f} ms (login dialog {desk[-1].first_s * 1000:.0f} ms)",
                  file=sys.stderr, flush=True)
    except Failure as e:
        print(f"desk_memory: {e}", file=sys.stderr)
        return 1
    finally:
        display.close()

    lines, pss_ratio, up_ratio = report(bare, desk, args.runs)
    print("\n".join(lines))
    print()
    print(f"VostraDesk / bare window: memory {pss_ratio:.2f}×, start-up {up_ratio:.2f}×")
    if args.readme:
        write_readme(args.readme, lines, machine_line())
    return 0


if __name__ == "__main__":
    sys.exit(main())
