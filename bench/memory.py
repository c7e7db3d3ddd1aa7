#!/usr/bin/env python3
"""Memory of the programs against the service simulator, in a prepared program folder:
  - vostra: peak RSS of the process for one query of each kind (all engines on);
  - VostraDesk (when it is built and Xvfb and xdotool are there): resident memory after start
    (logged in as demo) and after three queries (dictionary, examples, text), typed into its
    window under Xvfb. Qt WebEngine renders in helper processes, so the whole process tree is
    given too.

usage: memory.py PROGRAM_FOLDER
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

QUERIES = (("dictionary", ["dict", "--from", "en", "--to", "zh", "hello"]),
           ("examples", ["examples", "--from", "en", "--to", "zh", "hello"]),
           ("text", ["text", "--from", "en", "--to", "zh", "Hello, world!"]))


def peak_rss_mb(argv, env):
    """Runs a program to its end; its peak resident set in MB."""
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage.ru_maxrss / 1024, process.returncode


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def snapshot(pid):
    """(main process RSS, main process peak RSS, RSS of the whole tree), in MB."""
    tree = sum(status_kb(p, "VmRSS") for p in descendants(pid))
    return status_kb(pid, "VmRSS") / 1024, status_kb(pid, "VmHWM") / 1024, tree / 1024


def xdotool(*args, display):
    return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": display},
                          capture_output=True, text=True, timeout=30).stdout.strip()


def measure_gui(folder, env):
    program = os.path.join(folder, "VostraDesk")
    missing = [name for name, ok in (("VostraDesk", os.path.exists(program)),
                                     ("Xvfb", shutil.which("Xvfb")),
                                     ("xdotool", shutil.which("xdotool"))) if not ok]
    if missing:
        print(f"VostraDesk: not measured ({', '.join(missing)} missing)")
        return
    display = ":%d" % (90 + os.getpid() % 100)
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app = None
    # A runtime folder of its own: its one-copy lock does not meet another running copy.
    private = tempfile.mkdtemp(prefix="vostra-bench-run-")
    try:
        time.sleep(1.0)
        gui_env = {**env, "DISPLAY": display, "QTWEBENGINE_DISABLE_SANDBOX": "1",
                   "XDG_RUNTIME_DIR": private, "TMPDIR": private}
        app = subprocess.Popen([program], env=gui_env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        # The login dialog: the demo account, then the main window with its welcome pages.
        window = xdotool("search", "--sync", "--onlyvisible", "--pid", str(app.pid),
                         display=display).split("\n")[0]
        xdotool("windowfocus", "--sync", window, display=display)
        xdotool("type", "--delay", "20", "demo", display=display)
        xdotool("key", "Tab", display=display)
        xdotool("type", "--delay", "20", "demo", display=display)
        xdotool("key", "Return", display=display)
        time.sleep(6.0)
        main = xdotool("search", "--onlyvisible", "--pid", str(app.pid),
                       display=display).split("\n")[0]
        xdotool("windowfocus", "--sync", main, display=display)
        rows = [("after start",) + snapshot(app.pid)]
        # Dictionary tab first; Ctrl+Tab goes on to the example and the translation tab, each
        # putting the focus into its query box.
        for i, text in enumerate(("hello", "hello", "Hello, world!")):
            if i:
                xdotool("key", "ctrl+Tab", display=display)
                time.sleep(0.5)
            # The tab's box may already hold the last query: replace it.
            xdotool("key", "ctrl+a", display=display)
            xdotool("type", "--delay", "20", text, display=display)
            xdotool("key", "Return", display=display)
            time.sleep(4.0)
        rows.append(("after three queries",) + snapshot(app.pid))
        if app.poll() is not None:
            print("VostraDesk: ended early; not measured")
            return
        print(f"{'VostraDesk':<34} {'RSS':>10} {'peak RSS':>10} {'with WebEngine':>16}")
        for label, rss, hwm, tree in rows:
            print(f"{label:<34} {rss:7.1f} MB {hwm:7.1f} MB {tree:13.1f} MB")
    finally:
        for process in (app, xvfb):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(private, ignore_errors=True)


def main():
    folder = os.path.abspath(sys.argv[1])
    env = {**os.environ, "VOSTRA_HOME": folder}
    vostra = os.path.join(folder, "vostra")
    print(f"{'vostra, one query, all engines on':<34} {'peak RSS':>10} {'answered':>9}")
    for label, args in QUERIES:
        runs = [peak_rss_mb([vostra, *args], env) for _ in range(3)]
        peak = sorted(r[0] for r in runs)[1]
        status = "yes" if all(r[1] == 0 for r in runs) else "no"
        print(f"{label:<34} {peak:7.1f} MB {status:>9}")
    print()
    measure_gui(folder, env)


if __name__ == "__main__":
    main()
