#!/usr/bin/env python3
"""VostraDesk's selection translation end to end under Xvfb, against the service simulator.

A usage error ends with status 2. The program is started and logged in with the clipboard watch
switched on in its settings; a second copy's `--query hello --kind dict` opens the popup at the
mouse with the dictionary's answer (screenshot) and leaves the settings file alone, a blank query is refused with status 2, the
X11 shortcut Ctrl+Alt+D sent with xdotool translates the PRIMARY selection set with xclip, text
copied to the clipboard by another program is translated while a long text is not, and after
Quit a copy started with `--query` and no running copy shows the popup once its window is there.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk_e2e import (Failure, Session, prepare_home, read_profile,  # noqa: E402
                      run_end_to_end, wait_for)

POPUP_TITLE = "Vostra划词翻译"


def popup_pages(home):
    """The popup's result pages (result2.html, result3.html) with their texts, newest first."""
    pages = [os.path.join(home, n) for n in ("result2.html", "result3.html")]
    pages = [p for p in pages if os.path.exists(p)]
    pages.sort(key=os.path.getmtime, reverse=True)
    return [(p, os.path.getmtime(p), open(p, "rb").read().decode("utf-8-sig", "replace"))
            for p in pages]


def answer_page_for(home, word, newer_than=0.0):
    """A complete popup page written after `newer_than` whose query is `word`."""
    for path, mtime, text in popup_pages(home):
        if mtime > newer_than and text.endswith("</html>\r\n") and word in text:
            return text
    return None


def window_sized(session, width, height):
    """session.window_sized, for windows that may go while they are looked at."""
    try:
        return session.window_sized(width, height)
    except Failure:
        return None


def log_in(session):
    login = wait_for("the login dialog", lambda: window_sized(session, 373, 462), timeout=30)
    session.xdotool("windowfocus", "--sync", login)
    session.xdotool("type", "--delay", "15", "demo")
    session.xdotool("key", "Tab")
    session.xdotool("type", "--delay", "15", "demo")
    session.xdotool("key", "Return")
    return wait_for("the main window", lambda: window_sized(session, 520, 660), timeout=30)


def popup_window(session):
    windows = session.windows(name="^" + POPUP_TITLE + "$")
    return windows[0] if windows else None


def set_selection(session, which, text):
    """Another program owns the selection: xclip keeps serving it in the background."""
    proc = subprocess.Popen(["xclip", "-selection", which], stdin=subprocess.PIPE,
                            env=session.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    proc.communicate(text.encode("utf-8"), timeout=10)


def quit_from_tray(session, desk):
    tray = session.geometry(session.windows(cls="trayer")[0])
    session.xdotool("mousemove", str(tray["X"] + tray["WIDTH"] // 2),
                    str(tray["Y"] + tray["HEIGHT"] // 2), "click", "3")
    time.sleep(0.5)
    session.xdotool("key", "q")
    code = desk.wait(20)
    assert code == 0, "exit code %d" % code


def run(args, work):
    # A usage error needs no display and no running copy.
    usage = subprocess.run([args.app, "--kind", "dict"], capture_output=True, text=True, timeout=30)
    assert usage.returncode == 2, "usage error status %d" % usage.returncode
    assert usage.stderr == ("VostraDesk: --kind goes with --query\n"
                            "(VostraDesk --help shows the usage)\n"), "usage error: " + usage.stderr

    session = Session(args, work)
    try:
        session.start_display()
        prepare_home(session, args.data)
        session.start_simulator()
        cnfg = os.path.join(session.home, "files", "cnfg.ini")
        text = open(cnfg, encoding="utf-8").read()
        assert "WatchClipboard=0\n" in text, "the shipped settings have the watch off"
        with open(cnfg, "w", encoding="utf-8") as f:
            f.write(text.replace("WatchClipboard=0\n", "WatchClipboard=1\n"))
        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700)
        session.env.update({"VOSTRA_HOME": session.home, "XDG_RUNTIME_DIR": runtime,
                            "QTWEBENGINE_DISABLE_SANDBOX": "1", "LC_ALL": "C.UTF-8"})
        session.env.pop("VOSTRA_LOG", None)
        desk = session.spawn([args.app], "desk.log")
        main = log_in(session)
        # The main window's activation after the login comes asynchronously; a popup shown before
        # it arrives would see the focus go to the main window, as after a click there.
        wait_for("the main window in front",
                 lambda: session.xdotool("getwindowfocus", check=False) == main)

        # A later copy's query: the popup at the mouse, on the 词典 tab, with an answer shown.
        session.xdotool("mousemove", "300", "200")
        cnfg_written = os.path.getmtime(cnfg)
        started = time.time()
        second = subprocess.run([args.app, "--query", "hello", "--kind", "dict"], env=session.env,
                                capture_output=True, timeout=30)
        assert second.returncode == 0, "--query status %d: %s" % (second.returncode, second.stderr)
        assert os.path.getmtime(cnfg) == cnfg_written, "the copy with the request wrote cnfg.ini"
        popup = wait_for("the popup", lambda: popup_window(session), timeout=20)
        g = session.geometry(popup)
        assert 300 <= g["X"] <= 340 and 200 <= g["Y"] <= 240, "popup near the mouse: %s" % g
        text = wait_for("the popup's answer page", lambda: answer_page_for(session.home, "hello",
                                                                           started), timeout=30)
        assert "&nbsp;" in text and "<br>" in text, "dictionary answer page: " + text
        assert "$SOURCE$" not in text and "$TABBODY$" not in text
        time.sleep(1.5)  # let the browser draw the page
        session.screenshot(args.screenshot)

        # A blank query is a usage error; the running copy hears nothing of it.
        blank = subprocess.run([args.app, "--query", "  "], env=session.env, capture_output=True,
                               timeout=30)
        assert blank.returncode == 2, "blank query status %d" % blank.returncode

        # The shortcut translates the PRIMARY selection of another program (a text: 翻译 tab).
        set_selection(session, "primary", "good morning")
        session.xdotool("mousemove", "600", "400")
        started = time.time()
        session.xdotool("key", "ctrl+alt+d")
        text = wait_for("the selection's page", lambda: answer_page_for(
            session.home, "good morning", started), timeout=30)
        g = session.geometry(wait_for("the popup", lambda: popup_window(session)))
        # Below the mouse, or above it where the screen ends below.
        assert g["X"] >= 560 and (g["Y"] >= 100 or g["Y"] + g["HEIGHT"] <= 400 - 16), \
            "popup moved to the mouse: %s" % g

        # Copied text is translated; text longer than 200 characters is not.
        started = time.time()
        set_selection(session, "clipboard", "apple")
        wait_for("the copied word's page", lambda: answer_page_for(session.home, "apple", started),
                 timeout=30)
        started = time.time()
        set_selection(session, "clipboard", "pear " * 50)
        time.sleep(3)
        assert not answer_page_for(session.home, "pear", started), "a long copy was translated"

        # Esc closes the popup (a click elsewhere would close it too, and go no further).
        session.xdotool("windowfocus", "--sync", wait_for("the popup", lambda: popup_window(session)))
        session.xdotool("key", "Escape")
        wait_for("the popup to close", lambda: not popup_window(session), timeout=10)
        quit_from_tray(session, desk)
        cnfg = read_profile(os.path.join(session.home, "files", "cnfg.ini"))
        assert cnfg["selection"].get("watchclipboard") == "1", "watch switch kept"

        # No running copy: the copy with the query starts, logs in, then shows the popup. (The
        # login dialog starts empty again.)
        os.remove(os.path.join(session.home, "VostraDesk.Cfg"))
        started = time.time()
        desk = session.spawn([args.app, "--query", "hello"], "desk2.log")
        log_in(session)
        wait_for("the popup of the first copy", lambda: popup_window(session), timeout=20)
        wait_for("its answer page", lambda: answer_page_for(session.home, "hello", started),
                 timeout=30)
        quit_from_tray(session, desk)
        print("VostraDesk selection translation end to end: passed; screenshot in %s" %
              args.screenshot)
    finally:
        session.stop_all()


def main():
    return run_end_to_end(run, "vostra-popup-e2e-",
                          logs=("desk.log", "desk2.log", "simulator.log"))


if __name__ == "__main__":
    sys.exit(main())
