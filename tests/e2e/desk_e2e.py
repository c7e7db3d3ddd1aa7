#!/usr/bin/env python3
"""VostraDesk end to end under Xvfb, against the service simulator.

Starts its own X display (with a notification area from trayer), the simulator on a free port and
the real program on a program folder of its own, with two dictionary engines pointed at a closed
local port; logs in, runs a dictionary query, waits for the engine list, selects an engine, checks
the page, takes a screenshot, selects an engine that could not connect and checks its page, takes a
second screenshot, queries until those engines are suspended and checks that a page says so,
starts a second copy (which must bring the first to the front and end), quits through the tray
menu, and checks the exit code, the saved files/cnfg.ini and that the program's terminal output
holds none of Qt WebEngine's messages.
"""
import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import traceback
import tempfile
import time

TITLE = "Vostra翻译一站通"


class Failure(Exception):
    pass


def wait_for(what, check, timeout=20.0, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


class Session:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.home = os.path.join(work, "home")
        self.processes = []
        self.env = dict(os.environ)

    # ---- processes -----------------------------------------------------------------------------

    def spawn(self, argv, log, env=None):
        out = open(os.path.join(self.work, log), "wb")
        proc = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=env or self.env)
        self.processes.append(proc)
        return proc

    def stop_all(self):
        for proc in reversed(self.processes):
            if proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()

    def start_display(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(xvfb)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                raise Failure("Xvfb did not start")
            number += chunk
        os.close(read_fd)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        # A notification area for the tray icon, in the top right corner.
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                    "--width", "32", "--heighttype", "pixel", "--height", "32",
                    "--SetDockType", "false", "--SetPartialStrut", "false"], "trayer.log")
        wait_for("the notification area", lambda: self.windows(cls="trayer"))

    def start_simulator(self):
        sim = self.spawn([self.args.simulator, "--port", "0", "--write-services",
                          os.path.join(self.home, "files", "services.ini")], "simulator.log")
        log = os.path.join(self.work, "simulator.log")

        def root():
            if sim.poll() is not None:
                raise Failure("the simulator ended: " + open(log).read())
            for line in open(log):
                if line.startswith("listening on "):
                    return line.split()[-1]
            return None
        return wait_for("the simulator", root)

    # ---- X ---------------------------------------------------------------------------------------

    def xdotool(self, *argv, check=True):
        done = subprocess.run(["xdotool", *argv], env=self.env, capture_output=True, text=True)
        if check and done.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(argv), done.stderr.strip()))
        return done.stdout.strip()

    def windows(self, name=None, cls=None):
        argv = ["search", "--onlyvisible"]
        argv += ["--class", cls] if cls else ["--name", name]
        out = self.xdotool(*argv, check=False)
        return [w for w in out.split() if w]

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values

    def window_sized(self, width, height):
        """The visible program window of about this size."""
        for window in self.windows(name="^" + TITLE + "$"):
            g = self.geometry(window)
            if abs(g["WIDTH"] - width) <= 8 and abs(g["HEIGHT"] - height) <= 8:
                return window
        return None

    def screenshot(self, path):
        subprocess.run([self.args.screenshot_tool, path], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def prepare_home(session, data_dir):
    shutil.copytree(data_dir, session.home)
    # Start without a stored direction: the end of the run must write it back.
    cnfg = os.path.join(session.home, "files", "cnfg.ini")
    lines = [l for l in open(cnfg, encoding="utf-8").read().splitlines()
             if not l.startswith(("langsrc=", "langtar="))]
    with open(cnfg, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def ask_simulator_for_updates(session, sim_root):
    with open(os.path.join(session.home, "files", "cnfg.ini"), "a", encoding="utf-8") as f:
        f.write("[url]\nUpdate=" + sim_root + "/site/vostratranslate/update.ini\n")


# Dictionary engines (both serve English to Chinese) whose service is pointed at a port where
# nothing listens.
UNREACHABLE_DICT_ENGINES = ("QQ词典", "BabyLon")


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def point_at_closed_port(session, engines):
    """Rewrites the engines' addresses in [DictTS] of services.ini."""
    path = os.path.join(session.home, "files", "services.ini")
    dead = "http://127.0.0.1:%d" % closed_port()
    lines, section = [], None
    for line in open(path, encoding="utf-8").read().splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            section = stripped[1:-1].lower()
        elif section == "dictts" and stripped.partition("=")[0].strip() in engines:
            line = stripped.partition("=")[0].strip() + "=" + dead
        lines.append(line)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


# Lines that Qt WebEngine and Chromium write on their own: the context report, the sandbox
# notice, the pages' console messages and Chromium's log lines ("[pid:tid:date:ERROR:file(n)] ...").
WEBENGINE_NOISE = re.compile(
    r"qt\.webengine|Sandboxing disabled|^js:|GL Type:|Init Parameters:|"
    r"^\[\d+:\d+:\d{4}/\d+\.\d+:(VERBOSE\d*|INFO|WARNING|ERROR|FATAL):", re.M)


def newest_result_page(home):
    pages = [os.path.join(home, n) for n in ("result0.html", "result1.html")]
    pages = [p for p in pages if os.path.exists(p)]
    return max(pages, key=os.path.getmtime) if pages else None


def read_profile(path):
    sections, current = {}, None
    for line in open(path, encoding="utf-8-sig").read().splitlines():
        line = line.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].lower(), {})
        elif "=" in line and current is not None:
            key, _, value = line.partition("=")
            current.setdefault(key.strip().lower(), value.strip())
    return sections


def run(args, work):
    session = Session(args, work)
    try:
        session.start_display()
        prepare_home(session, args.data)
        ask_simulator_for_updates(session, session.start_simulator())
        point_at_closed_port(session, UNREACHABLE_DICT_ENGINES)

        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700)
        session.env.update({"VOSTRA_HOME": session.home, "XDG_RUNTIME_DIR": runtime,
                            "QTWEBENGINE_DISABLE_SANDBOX": "1", "LC_ALL": "C.UTF-8"})
        # The terminal as a user has it: no logging asked for.
        session.env.pop("VOSTRA_LOG", None)
        desk = session.spawn([args.app], "desk.log")

        # Log in as the simulator's account.
        login = wait_for("the login dialog", lambda: desk.poll() is None and
                         session.window_sized(373, 462), timeout=30)
        session.xdotool("windowfocus", "--sync", login)
        session.xdotool("type", "--delay", "15", "demo")
        session.xdotool("key", "Tab")
        session.xdotool("type", "--delay", "15", "demo")
        session.xdotool("key", "Return")
        credentials = os.path.join(session.home, "VostraDesk.Cfg")
        # The file may be seen before its lines are in it.
        wait_for("the login", lambda: os.path.exists(credentials) and
                 "lu" in read_profile(credentials).get("cfg", {}))
        assert read_profile(credentials)["cfg"]["lu"] == "demo", "stored account name"
        main = wait_for("the main window", lambda: session.window_sized(520, 660), timeout=30)

        # A dictionary query: every answer as a card; 逐个 (at the right end of the row over the
        # answers) shows the engine list at the left, filled as answers arrive.
        session.xdotool("windowfocus", "--sync", main)
        session.xdotool("type", "--delay", "15", "hello")
        session.xdotool("key", "Return")
        g = session.geometry(main)
        time.sleep(0.5)
        session.xdotool("mousemove", str(g["X"] + g["WIDTH"] - 20), str(g["Y"] + 80), "click", "1")

        def answer_page():
            # The first entry of the list: clicking it writes the engine's page. An engine that
            # could not connect may be listed first for a moment, until the answers come.
            session.xdotool("mousemove", str(g["X"] + 30), str(g["Y"] + 106), "click", "1")
            page = newest_result_page(session.home)
            data = open(page, "rb").read() if page else b""
            if not data.endswith(b"</html>\r\n") or "无法连接".encode() in data:
                return None  # none yet, still being written, or not an answer
            return data
        page = wait_for("an engine page", answer_page, timeout=30, step=0.5)
        assert page.startswith(b"\xef\xbb\xbf"), "the result page has a byte-order mark"
        text = page.decode("utf-8-sig")
        assert "\n" not in text.replace("\r\n", ""), "the result page has CR LF line breaks"
        assert "hello" in text and "&nbsp;" in text and "<br>" in text, "result page: " + text
        assert "$TABBODY$" not in text and "$SOURCE$" not in text
        time.sleep(1.5)  # let the browser draw the page
        session.screenshot(args.screenshot)

        # The engines without an answer end the list, greyed with their reasons. From the end of
        # the list (which has the focus since the click) upwards, the first of them with the
        # reason shows what happened.
        def unanswered_page(reason):
            session.xdotool("key", "End")

            def page_found():
                page = newest_result_page(session.home)
                text = open(page, "rb").read().decode("utf-8-sig") if page else ""
                if text.endswith("</html>\r\n") and any(name + " — " + reason in text
                                                         for name in UNREACHABLE_DICT_ENGINES):
                    return text
                session.xdotool("key", "Up")
                return None
            return wait_for("the page of an engine with " + reason, page_found, timeout=30,
                            step=0.5)
        text = unanswered_page("无法连接")
        assert "无法连接到该服务" in text, "explanation on the page: " + text
        assert "用时：" in text, "time taken on the page: " + text
        time.sleep(1.5)
        root, ext = os.path.splitext(args.screenshot)
        session.screenshot(root + "-unanswered" + ext)

        # Two more failed queries (three in a row) suspend the unreachable engines: the next
        # query skips them and says for how long.
        for _ in range(3):
            session.xdotool("mousemove", str(g["X"] + 150), str(g["Y"] + 45), "click", "1")
            session.xdotool("key", "Return")
            time.sleep(1.5)  # closed ports fail at once, the simulator answers at once
        session.xdotool("mousemove", str(g["X"] + 30), str(g["Y"] + 106), "click", "1")
        text = unanswered_page("暂停")
        # The first pause is a minute, begun a few seconds ago.
        assert re.search(r"剩余暂停时间：约 (\d+ 秒|1 分)<br>", text), "the pause left: " + text

        # A second copy brings the first to the front and ends at once.
        session.xdotool("windowfocus", "--sync", session.windows(cls="trayer")[0])
        second = subprocess.run([args.app], env=session.env, capture_output=True, timeout=30)
        assert second.returncode == 0, "second copy exit code %d" % second.returncode
        assert session.windows(name="^" + TITLE + "$") == [main], "the second copy showed nothing"
        wait_for("the first copy in front", lambda: session.xdotool("getwindowfocus") == main)
        assert desk.poll() is None, "the first copy still runs"

        # Quit from the tray menu.
        tray = session.geometry(session.windows(cls="trayer")[0])
        session.xdotool("mousemove", str(tray["X"] + tray["WIDTH"] // 2),
                        str(tray["Y"] + tray["HEIGHT"] // 2), "click", "3")
        time.sleep(0.5)
        session.xdotool("key", "q")
        code = desk.wait(20)
        assert code == 0, "exit code %d" % code

        cnfg = read_profile(os.path.join(session.home, "files", "cnfg.ini"))
        assert cnfg["cfg"].get("langsrc") == "1033" and cnfg["cfg"].get("langtar") == "2052", \
            "direction saved at the end: %s" % cnfg["cfg"]
        assert cnfg["dictts"].get("爱词霸") == "1", "switches kept"

        # Without VOSTRA_LOG the terminal holds nothing of Qt WebEngine.
        output = open(os.path.join(work, "desk.log"), errors="replace").read()
        noise = WEBENGINE_NOISE.search(output)
        assert not noise, "Qt WebEngine's messages on the terminal: " + output
        print("VostraDesk end to end: passed; screenshots in %s and %s" %
              (args.screenshot, root + "-unanswered" + ext))
    finally:
        session.stop_all()


def run_end_to_end(run, prefix, extra_options=(), logs=("desk.log", "simulator.log")):
    """The command line every end-to-end script takes (plus `extra_options`), a work folder of its
    own, and on failure the reason and the last lines of the programs' logs. Returns the exit
    status."""
    parser = argparse.ArgumentParser()
    for option in ("--app", "--simulator", "--screenshot-tool", "--data", "--screenshot") + \
            tuple(extra_options):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        run(args, work)
    except (Failure, AssertionError, subprocess.TimeoutExpired) as e:
        print("FAILED: %s" % e, file=sys.stderr)
        # Where in the script it failed: the step matters more than the helper that noticed.
        for frame in traceback.extract_tb(e.__traceback__):
            if frame.filename.endswith(".py") and frame.name != "wait_for":
                print("  at %s:%d %s" % (os.path.basename(frame.filename), frame.lineno, frame.line),
                      file=sys.stderr)
        for log in logs:
            path = os.path.join(work, log)
            if os.path.exists(path):
                print("---- %s (last lines)" % log, file=sys.stderr)
                print("\n".join(open(path, errors="replace").read().splitlines()[-30:]),
                      file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


def main():
    return run_end_to_end(run, "vostra-e2e-")


if __name__ == "__main__":
    sys.exit(main())
