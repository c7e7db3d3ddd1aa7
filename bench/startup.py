#!/usr/bin/env python3
"""Where a user waits: the command line's start, one offline lookup, the hand-over of a later
VostraDesk copy, the popup and the main window, for two builds side by side in one run.

For each program folder given (--folder LABEL=PATH, e.g. before=... after=...), taken in turns:
  - `vostra --help`, and `vostra dict --engine 本地词典 --from 1036 --to zh WORD` on the
    dictionaries of this machine (XMLittre in /usr/share/stardict/dic), beside sdcv on the same
    word (`sdcv -n -x -2 /usr/share/stardict/dic WORD`) and `sdcv --version`: wall time as
    hyperfine's median, peak resident memory (GNU time's) as the median of the runs;
  - VostraDesk on its own Xvfb display, logging in by itself against the simulator: the time
    until the login dialog is mapped and until the main window is (bench/desk_memory.py's way);
    then RUNS times `VostraDesk --query WORD` while it runs: the handing-over process's wall time
    and peak memory, and the time from its start until the popup is mapped (polled with xdotool);
    the popup is closed again between two runs.

usage: startup.py --folder LABEL=PATH [--folder ...] [--word WORD] [--runs N] [--starts N]
                  [--hand-overs N] [--no-desk] [--readme README]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desk_memory  # noqa: E402  (Display, wait_for_main_window, end_tree, Failure)

STARDICT = "/usr/share/stardict/dic"
POPUP_TITLE = "Vostra划词翻译"
POPUP_TIMEOUT = 10.0
MARK_BEGIN = "<!-- startup: begin (written by bench/startup) -->"
MARK_END = "<!-- startup: end -->"


def peak_kb(argv, env):
    """Runs the command once; its peak resident memory in kB (its output is dropped). GNU time
    forks it from its own small process: a child of this Python would count Python's pages."""
    with tempfile.NamedTemporaryFile(mode="r") as out:
        done = subprocess.run(["/usr/bin/time", "-o", out.name, "-f", "%M", "--"] + argv, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode not in (0, 1):
            raise desk_memory.Failure("%s ended with %d" % (" ".join(argv), done.returncode))
        return int(out.read().split()[-1])


def hyperfine_medians(commands, env, runs):
    """{name: median seconds} of the commands, run by hyperfine in turns."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        argv = ["hyperfine", "-N", "--style", "none", "--warmup", "3", "--runs", str(runs),
                "--ignore-failure", "--export-json", out.name]
        for name, command in commands:
            argv += ["-n", name, " ".join(shell_quote(a) for a in command)]
        subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL)
        results = json.load(open(out.name))["results"]
    # Wall time, and the processor time (user and system, mean) beside it: on a busy machine
    # the wall time grows with the others' load, the processor time hardly.
    return {r["command"]: (r["median"], r["user"] + r["system"]) for r in results}


def shell_quote(text):
    return text if text and all(c.isalnum() or c in "-_./=" for c in text) else \
        "'" + text.replace("'", "'\\''") + "'"


def command_line(folders, word, runs, work):
    """Rows (what, {label: (seconds, kB)}) for --help and the lookup, with sdcv as a column."""
    env = {**os.environ, "HOME": os.path.join(work, "home"), "LC_ALL": "C.UTF-8"}
    env.pop("VOSTRA_LOG", None)
    os.makedirs(env["HOME"], exist_ok=True)
    rows = {"help": [("sdcv", ["/usr/bin/sdcv", "--version"])],
            "lookup": [("sdcv", ["/usr/bin/sdcv", "-n", "-x", "-2", STARDICT, word])]}
    for label, folder in folders:
        vostra = os.path.join(folder, "vostra")
        rows["help"].append((label, [vostra, "--help"]))
        rows["lookup"].append((label, [vostra, "dict", "--engine", "本地词典", "--from", "1036",
                                       "--to", "zh", word]))
    figures = {}
    for row, commands in rows.items():
        # Every lookup must find the word, or its time says nothing.
        for name, command in commands:
            done = subprocess.run(command, env=env, capture_output=True, text=True)
            if row == "lookup" and (done.returncode != 0 or word not in done.stdout.lower()):
                raise desk_memory.Failure("%s found nothing for %s: %s" % (name, word, done.stderr))
        # hyperfine runs the commands with an environment of its own: VOSTRA_HOME per folder is
        # not needed, each vostra finds its folder beside itself.
        medians = hyperfine_medians([(f"{row}:{n}", c) for n, c in commands], env, runs)
        for name, command in commands:
            kb = statistics.median(peak_kb(command, env) for _ in range(max(3, runs // 3)))
            wall, cpu = medians[f"{row}:{name}"]
            figures.setdefault(row, {})[name] = (wall, kb, cpu)
    return figures


# ---- VostraDesk ----------------------------------------------------------------------------------

def visible_popup(display):
    windows = display.run("xdotool", "search", "--onlyvisible", "--name", f"^{POPUP_TITLE}$").split()
    return windows[0] if windows else None


def close_popup(display):
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        popup = visible_popup(display)
        if not popup:
            return
        # No window manager runs: the focus is given directly, then Esc closes the popup.
        display.run("xdotool", "windowfocus", "--sync", popup)
        display.run("xdotool", "key", "--window", popup, "Escape")
        display.run("xdotool", "key", "Escape")
        time.sleep(0.2)
    raise desk_memory.Failure("the popup does not close")


def hand_over(display, desk, env, word):
    """One `VostraDesk --query WORD`: (its wall time, its peak kB, the time until the popup)."""
    memory = tempfile.NamedTemporaryFile(mode="r")
    argv = ["/usr/bin/time", "-o", memory.name, "-f", "%M %U %S", "--", desk, "--query", word]
    started = time.monotonic()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=[
        (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
    ended = None
    popup_s = None
    while popup_s is None or ended is None:
        if ended is None:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                ended = time.monotonic() - started
                if os.waitstatus_to_exitcode(status) != 0:
                    raise desk_memory.Failure("VostraDesk --query ended with %d" % status)
        # The time after the look that saw it: at most one look (a few ms) late.
        if popup_s is None and visible_popup(display):
            popup_s = time.monotonic() - started
        if time.monotonic() - started > POPUP_TIMEOUT:
            raise desk_memory.Failure("no popup within %d s" % POPUP_TIMEOUT)
    with memory:
        kb, user, system = memory.read().split()[-3:]
        return ended, int(kb), popup_s, float(user) + float(system)


def desk(folders, word, starts, runs):
    """{label: {...}} of each folder's VostraDesk, started `starts` times in turns and handed
    `runs` queries each time."""
    display = desk_memory.Display()
    figures = {label: {"login": [], "main": [], "hand": [], "hand_cpu": [], "kb": [], "popup": []}
               for label, _ in folders}
    try:
        for _ in range(starts):
            for label, folder in folders:
                private = tempfile.mkdtemp(prefix="vostra-startup-bench-")
                os.chmod(private, 0o700)
                env = {**display.env, "XDG_RUNTIME_DIR": private, "TMPDIR": private,
                       "QTWEBENGINE_DISABLE_SANDBOX": "1", "HOME": private}
                env.pop("VOSTRA_LOG", None)
                program = os.path.join(folder, "VostraDesk")
                started = time.monotonic()
                with open(os.path.join(private, "output.log"), "wb") as log:
                    process = subprocess.Popen([program], env=env, stdout=log,
                                               stderr=subprocess.STDOUT)
                try:
                    login, main = desk_memory.wait_for_main_window(display, process, started)
                    figures[label]["login"].append(login)
                    figures[label]["main"].append(main)
                    time.sleep(2)  # the welcome pages load
                    for _ in range(runs):
                        close_popup(display)
                        time.sleep(0.3)
                        wall, kb, popup, cpu = hand_over(display, program, env, word)
                        figures[label]["hand"].append(wall)
                        figures[label]["hand_cpu"].append(cpu)
                        figures[label]["kb"].append(kb)
                        figures[label]["popup"].append(popup)
                except desk_memory.Failure:
                    # What the program said helps more than where the bench stopped.
                    with open(os.path.join(private, "output.log"), errors="replace") as said:
                        sys.stderr.write("%s: %s\n" % (program, said.read()[-2000:]))
                    raise
                finally:
                    desk_memory.end_tree(process)
                    shutil.rmtree(private, ignore_errors=True)
    finally:
        display.close()
    return figures


# ---- report --------------------------------------------------------------------------------------

def ms(seconds):
    return f"{seconds * 1000:.1f} ms"


def report(cli, desk_figures, labels, runs, hand_overs, word):
    m = statistics.median
    head = "| | " + " | ".join(labels) + " | sdcv | goal |"
    rule = "|---|" + "---:|" * (len(labels) + 2)
    load = open("/proc/loadavg").read().split()[0]
    lines = [f"Taken on {time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} cores, load average "
             f"{load} at the end. Medians; command line {runs} runs each (hyperfine; its mean "
             f"processor time beside), VostraDesk {hand_overs} hand-overs per start; the word is "
             f"\"{word}\".", "", head, rule]
    for row, what, goal in (("help", "`vostra --help` (sdcv: `--version`)", "< 30 ms"),
                            ("lookup", "one word offline, XMLittre (`本地词典`)", "≤ sdcv")):
        cells = [f"{ms(cli[row][n][0])} (CPU {ms(cli[row][n][2])})" for n in labels + ["sdcv"]]
        lines.append(f"| {what}: time | " + " | ".join(cells) + f" | {goal} |")
        cells = [f"{cli[row][label][1] / 1024:.1f} MB" for label in labels] + \
                [f"{cli[row]['sdcv'][1] / 1024:.1f} MB"]
        lines.append(f"| {what}: peak memory | " + " | ".join(cells) +
                     (" | ≤ 15 MB |" if row == "lookup" else " | |"))
    rows = (("hand", "`VostraDesk --query`, the handing-over process", ms, "< 30 ms"),
            ("kb", "… its peak memory", lambda kb: f"{kb / 1024:.1f} MB", "≤ 15 MB"),
            ("popup", "… from its start to the popup on screen", ms, "< 150 ms"),
            ("login", "VostraDesk started: login dialog mapped", ms, ""),
            ("main", "… main window mapped (logging in by itself)", ms,
             "dialog + 200 ms wait + exchange + 100 ms"))
    for key, what, fmt, goal in rows:
        cells = [fmt(m(desk_figures[label][key])) for label in labels]
        if key == "hand":
            cells = [f"{c} (CPU {ms(m(desk_figures[label]['hand_cpu']))})"
                     for c, label in zip(cells, labels)]
        lines.append(f"| {what} | " + " | ".join(cells) + f" | – | {goal} |")
    return lines


def write_readme(path, lines):
    text = open(path, encoding="utf-8").read()
    block = "\n".join([MARK_BEGIN, ""] + lines + ["", MARK_END])
    if MARK_BEGIN in text:
        start = text.index(MARK_BEGIN)
        end = text.index(MARK_END) + len(MARK_END)
        text = text[:start] + block + text[end:]
    else:
        text = text.rstrip("\n") + "\n\n" + block + "\n"
    open(path, "w", encoding="utf-8").write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--folder", action="append", required=True, help="LABEL=PROGRAM_FOLDER")
    parser.add_argument("--word", default="chat")
    parser.add_argument("--runs", type=int, default=20, help="runs of each command")
    parser.add_argument("--starts", type=int, default=2, help="VostraDesk starts per folder")
    parser.add_argument("--hand-overs", type=int, default=10, help="queries per start")
    parser.add_argument("--readme")
    parser.add_argument("--no-desk", action="store_true", help="the command line only")
    args = parser.parse_args()
    folders = [tuple(f.split("=", 1)) for f in args.folder]
    labels = [label for label, _ in folders]
    work = tempfile.mkdtemp(prefix="vostra-startup-")
    try:
        cli = command_line(folders, args.word, args.runs, work)
        desk_figures = {label: {k: [0] for k in ("hand", "hand_cpu", "kb", "popup", "login", "main")}
                        for label in labels} if args.no_desk else \
            desk(folders, "hello", args.starts, args.hand_overs)
        lines = report(cli, desk_figures, labels, args.runs, args.hand_overs, args.word)
    except desk_memory.Failure as e:
        print(f"startup: {e}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("\n".join(lines))
    if args.readme:
        write_readme(args.readme, lines)
    return 0


if __name__ == "__main__":
    sys.exit(main())
