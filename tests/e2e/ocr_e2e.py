#!/usr/bin/env python3
"""VostraDesk's screen translation end to end under Xvfb, against the service simulator.

Another program shows a line of text that cannot be selected. The program is started and logged
in; a later copy's `--ocr` freezes the screen in the overlay, xdotool drags a rectangle around the
text, and the popup opens near it with the recognised text translated by the simulator's engines
(screenshot). A second `--ocr` is left with Esc: nothing opens. `--ocr --copy` puts the text on the
clipboard (read back with xclip). Then Quit from the tray menu ends the program with status 0.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desk_e2e import Failure, Session, prepare_home, run_end_to_end, wait_for  # noqa: E402
from popup_e2e import answer_page_for, log_in, popup_window, quit_from_tray  # noqa: E402

TEXT = "Read this line from the screen"
SCREEN = (1024, 768)


def shown_text_window(session):
    windows = session.windows(name="^vostra-show-text$")
    return session.geometry(windows[0]) if windows else None


def overlay_shown(session):
    """One of the program's windows covers the whole screen."""
    for window in session.windows(cls="VostraDesk"):
        try:
            g = session.geometry(window)
        except Failure:  # gone while it was looked at
            continue
        if (g["X"], g["Y"], g["WIDTH"], g["HEIGHT"]) == (0, 0) + SCREEN:
            return window
    return None


def ocr(session, app, *extra):
    """A later copy asks the running one to start screen text, and the overlay comes."""
    done = subprocess.run([app, "--ocr", *extra], env=session.env, capture_output=True, timeout=30)
    assert done.returncode == 0, "--ocr status %d: %s" % (done.returncode, done.stderr)
    wait_for("the overlay", lambda: overlay_shown(session), timeout=20)
    time.sleep(0.3)  # drawn


INSET = 6  # the dragged rectangle lies this far inside the text window


def drag_around(session, g, margin=-INSET):
    """From corner to corner of the window, inside its white padding (margin < 0)."""
    session.xdotool("mousemove", str(g["X"] - margin), str(g["Y"] - margin), "mousedown", "1")
    session.xdotool("mousemove", str(g["X"] + g["WIDTH"] // 2), str(g["Y"] + g["HEIGHT"] // 2))
    session.xdotool("mousemove", str(g["X"] + g["WIDTH"] + margin),
                    str(g["Y"] + g["HEIGHT"] + margin), "mouseup", "1")


def clipboard(session):
    done = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=session.env,
                          capture_output=True, timeout=10)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else ""


def run(args, work):
    session = Session(args, work)
    try:
        session.start_display()
        prepare_home(session, args.data)
        session.start_simulator()
        runtime = os.path.join(work, "run")
        os.makedirs(runtime, mode=0o700)
        session.env.update({"VOSTRA_HOME": session.home, "XDG_RUNTIME_DIR": runtime,
                            "QTWEBENGINE_DISABLE_SANDBOX": "1", "LC_ALL": "C.UTF-8"})
        session.env.pop("VOSTRA_LOG", None)
        session.env.pop("WAYLAND_DISPLAY", None)
        desk = session.spawn([args.app], "desk.log")
        log_in(session)
        session.spawn([args.show_text, "120", "100", TEXT], "show-text.log")
        text_window = wait_for("the text to read", lambda: shown_text_window(session), timeout=20)
        time.sleep(0.5)

        # 截图翻译: the popup near the rectangle, its query the recognised text, translated.
        started = time.time()
        ocr(session, args.app)
        drag_around(session, text_window)
        popup = wait_for("the popup", lambda: popup_window(session), timeout=60)
        page = wait_for("the popup's translation page",
                        lambda: answer_page_for(session.home, TEXT, started), timeout=30)
        assert "| " + TEXT not in page and TEXT + " |" not in page, "edge read as text: " + page
        g = session.geometry(popup)
        # The rectangle dragged, inside the window's padding: the popup keeps clear of it.
        t = {"X": text_window["X"] + INSET, "Y": text_window["Y"] + INSET,
             "WIDTH": text_window["WIDTH"] - 2 * INSET, "HEIGHT": text_window["HEIGHT"] - 2 * INSET}
        beside = (g["Y"] >= t["Y"] + t["HEIGHT"] or g["Y"] + g["HEIGHT"] <= t["Y"]
                  or g["X"] >= t["X"] + t["WIDTH"] or g["X"] + g["WIDTH"] <= t["X"])
        assert beside, "popup beside the dragged rectangle, not over it: %s, rectangle %s" % (g, t)
        assert not overlay_shown(session), "the overlay is gone"
        time.sleep(1.5)  # let the browser draw the page
        session.screenshot(args.screenshot)
        session.xdotool("windowfocus", "--sync", popup)
        session.xdotool("key", "Escape")  # the popup goes
        wait_for("the popup to close", lambda: not popup_window(session), timeout=10)

        # Esc leaves the overlay; nothing opens.
        ocr(session, args.app)
        session.xdotool("key", "Escape")
        wait_for("the overlay to go", lambda: not overlay_shown(session), timeout=10)
        time.sleep(1)
        assert not popup_window(session), "a cancelled overlay opened the popup"

        # 截图识字: the text on the clipboard.
        ocr(session, args.app, "--copy")
        drag_around(session, text_window)
        try:
            wait_for("the text on the clipboard",
                     lambda: " ".join(clipboard(session).split()) == TEXT, timeout=60)
        except Failure:
            raise Failure("the clipboard holds %r, not the text" % clipboard(session))
        assert not popup_window(session), "截图识字 opened the popup"

        quit_from_tray(session, desk)
        print("VostraDesk screen translation end to end: passed; screenshot in %s" %
              args.screenshot)
    finally:
        session.stop_all()


def main():
    return run_end_to_end(run, "vostra-ocr-e2e-", extra_options=("--show-text",))


if __name__ == "__main__":
    sys.exit(main())
