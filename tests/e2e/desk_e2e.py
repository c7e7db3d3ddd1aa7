#!/usr/bin/env python3
"""VostraDesk end to end under Xvfb, against the service simulator.

Starts its own X display (with a notification area from trayer), the simulator on a free port and
the real program on a program folder of its own; logs in, runs a dictionary query, waits for the
engine list, selects an engine, checks result0.html, takes a screenshot, starts a second copy
(which must bring the first to the front and end), quits through the tray menu, and checks the
exit code and the saved files/cnfg.ini.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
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

        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700)
        session.env.update({"VOSTRA_HOME": session.home, "XDG_RUNTIME_DIR": runtime,
                            "QTWEBENGINE_DISABLE_SANDBOX": "1", "LC_ALL": "C.UTF-8"})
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
        wait_for("the login", lambda: os.path.exists(credentials))
        assert read_profile(credentials)["cfg"]["lu"] == "demo", "stored account name"
        main = wait_for("the main window", lambda: session.window_sized(372, 535), timeout=30)

        # A dictionary query; the engine list appears at the left once answers arrive.
        session.xdotool("windowfocus", "--sync", main)
        session.xdotool("type", "--delay", "15", "hello")
        session.xdotool("key", "Return")
        g = session.geometry(main)
        result0 = os.path.join(session.home, "result0.html")

        def engine_selected():
            # The first entry of the list: clicking it writes the engine's page.
            session.xdotool("mousemove", str(g["X"] + 30), str(g["Y"] + 78), "click", "1")
            return os.path.exists(result0)
        wait_for("an engine page", engine_selected, timeout=30, step=0.5)
        page = open(result0, "rb").read()
        assert page.startswith(b"\xef\xbb\xbf"), "result0.html has a byte-order mark"
        text = page.decode("utf-8-sig")
        assert "\n" not in text.replace("\r\n", ""), "result0.html has CR LF line breaks"
        assert "hello" in text and "&nbsp;" in text and "<br>" in text, "result0.html: " + text
        assert "$TABBODY$" not in text and "$SOURCE$" not in text
        time.sleep(1.5)  # let the browser draw the page
        session.screenshot(args.screenshot)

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
        print("VostraDesk end to end: passed; screenshot in " + args.screenshot)
    finally:
        session.stop_all()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--simulator", required=True)
    parser.add_argument("--screenshot-tool", required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--screenshot", required=True)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vostra-e2e-")
    try:
        run(args, work)
    except (Failure, AssertionError, subprocess.TimeoutExpired) as e:
        print("FAILED: %s" % e, file=sys.stderr)
        for log in ("desk.log", "simulator.log"):
            path = os.path.join(work, log)
            if os.path.exists(path):
                print("---- %s (last lines)" % log, file=sys.stderr)
                print("\n".join(open(path, errors="replace").read().splitlines()[-30:]),
                      file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
