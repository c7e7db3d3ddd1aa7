#!/usr/bin/env python3
"""The installed program and its Debian package.

tree:    `cmake --install` into a staging folder (DESTDIR) that is then made read-only, an older
         shipped cnfg.ini and UI.Dat in it. A user with fresh XDG folders runs `vostra` (first start: the
         settings are copied), then VostraDesk (offscreen, until it asks the service simulator for
         its login page), then, after an upgrade to the newer cnfg.ini, `vostra dict` against the
         simulator: the engine switch the upgrade brings answers, the user's own switch stays off.
         Nothing but the XDG folders may change: not the installed tree, HOME or the current folder.
package: the Debian package from CPack: its files (the programs, the plug-ins, exactly the shipped
         data, launcher, icons, metainfo, nothing else) and its dependencies.
"""
import argparse
import hashlib
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

APP_ID = "example.vostradesk.VostraDesk"
PROGRAMS = ["VostraDesk", "vostra", "vostra-dictconv"]
# The plug-ins and the modules the programs load themselves.
PLUGINS = ["libProseFetch.so", "libLexFetch.so", "libSampleFetch.so", "libVostraDesk.so",
           "libVostraCommands.so", "libVostraHistory.so"]
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]
# The engine whose switch the older package lacks, and the one the user switched off.
NEW_SWITCH, USER_OFF = "有道", "爱词霸"


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def must(argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        raise Failure("%s exited with %d:\n%s%s" % (" ".join(map(str, argv)), done.returncode,
                                                    done.stdout, done.stderr))
    return done


# ---- files -------------------------------------------------------------------------------------

def snapshot(root):
    """Every entry below root with its type, mode and content."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            digest = ""
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
            elif stat.S_ISLNK(st.st_mode):
                digest = os.readlink(path)
            entries[os.path.relpath(path, root)] = (stat.S_IFMT(st.st_mode), st.st_mode & 0o7777,
                                                   digest, st.st_mtime_ns)
    return entries


def compare(before, after, what):
    changed = sorted(set(before) ^ set(after) |
                     {p for p in set(before) & set(after) if before[p] != after[p]})
    check(not changed, "%s changed: %s" % (what, ", ".join(changed[:20])))


def set_writable(root, writable):
    for folder, dirs, files in os.walk(root):
        for path in [folder] + [os.path.join(folder, n) for n in files]:
            if os.path.islink(path):
                continue
            mode = os.stat(path).st_mode
            os.chmod(path, mode | stat.S_IWUSR if writable else mode & ~0o222)


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def profile(text):
    """Sections of an INI text as {section: [(key, value)]}, first section of a name only."""
    sections, current, seen = {}, None, set()
    for line in text.splitlines():
        t = line.strip()
        if t.startswith("[") and "]" in t:
            name = t[1:t.index("]")].strip()
            current = None if name.lower() in seen else sections.setdefault(name, [])
            seen.add(name.lower())
        elif current is not None and "=" in t and not t.startswith(";"):
            key, value = t.split("=", 1)
            current.append((key.strip(), value.strip()))
    return sections


def without_line(text, section, key):
    out, current = [], None
    for line in text.splitlines(keepends=True):
        t = line.strip()
        if t.startswith("["):
            current = t[1:t.index("]")]
        elif current == section and t.split("=", 1)[0].strip() == key:
            continue
        out.append(line)
    return "".join(out)


# ---- the tree test ------------------------------------------------------------------------------

class Simulator:
    """The service simulator, writing a services.ini that points every engine at itself."""

    def __init__(self, program, work, services):
        self.log_path = os.path.join(work, "simulator.log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([program, "--port", "0", "--verbose", "--write-services",
                                      services], stdout=self.log, stderr=subprocess.STDOUT)
        end = time.monotonic() + 20
        while time.monotonic() < end:
            match = re.search(r"listening on (\S+)", self.read())
            if match:
                self.root = match.group(1)
                return
            check(self.proc.poll() is None, "the service simulator ended:\n" + self.read())
            time.sleep(0.05)
        raise Failure("the service simulator did not start")

    def read(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def close_unserved(path, shipped_services, closed_port):
    """Every engine the simulator does not serve goes to a closed local port: the shipped
    addresses that a start adds to the user's copy would reach the internet."""
    text = read_text(path)
    served = profile(text)
    for section in ("TextTS", "DictTS", "ExamTS"):
        have = {k for k, _ in served.get(section, [])}
        extra = "".join("%s=%s://127.0.0.1:%d\n" % (k, v.split("://")[0], closed_port)
                        for k, v in profile(shipped_services).get(section, []) if k not in have)
        if section in served:
            text = text.replace("[%s]\n" % section, "[%s]\n%s" % (section, extra), 1)
        else:
            text += "[%s]\n%s" % (section, extra)
    write_text(path, text)


def run_desk(program, env, cwd, simulator, work):
    """VostraDesk starts offscreen and shows its login dialog, whose page comes from the simulator;
    then it is ended. It must not end by itself before."""
    log = open(os.path.join(work, "VostraDesk.log"), "wb")
    proc = subprocess.Popen([program], env=env, cwd=cwd, stdout=log, stderr=subprocess.STDOUT,
                            start_new_session=True)
    try:
        end = time.monotonic() + 90
        while "active=loginad" not in simulator.read():
            if proc.poll() is not None:
                raise Failure("VostraDesk ended with %d before its login page:\n%s" %
                              (proc.returncode, read_text(os.path.join(work, "VostraDesk.log"))))
            check(time.monotonic() < end, "VostraDesk never asked for its login page")
            time.sleep(0.2)
        time.sleep(1)  # what it writes at start is written by now
        check(proc.poll() is None, "VostraDesk ended by itself")
    finally:
        # The whole session: Qt WebEngine's helper processes too.
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
        end = time.monotonic() + 15
        while time.monotonic() < end and subprocess.run(["pgrep", "-s", str(proc.pid)],
                                                         capture_output=True).returncode == 0:
            time.sleep(0.2)


def tree_test(args, work):
    destdir = os.path.join(work, "root")
    env = dict(os.environ, DESTDIR=destdir)
    must([args.cmake, "--install", args.build_dir, "--prefix", "/usr"], env=env, timeout=300)
    prefix = os.path.join(destdir, "usr")
    bin_dir = os.path.join(prefix, "bin")
    shipped_cnfg = os.path.join(prefix, "share", "vostra", "files", "cnfg.ini")
    newer = read_text(shipped_cnfg)
    check(re.search(r"^%s=1$" % NEW_SWITCH, newer, re.M), "shipped cnfg.ini lacks " + NEW_SWITCH)
    older = without_line(newer, "DictTS", NEW_SWITCH)
    write_text(shipped_cnfg, older)
    # A text the login dialog asks for is missing: a portable copy would list the key in UI.Dat.
    ui_dat = os.path.join(prefix, "share", "vostra", "UI.Dat")
    write_text(ui_dat, without_line(read_text(ui_dat), "fLogin", "btnCancel_hint"))
    set_writable(destdir, False)

    home, cwd, xdg = (os.path.join(work, n) for n in ("home", "cwd", "xdg"))
    runtime = os.path.join(work, "run")
    for folder in (home, cwd):
        os.mkdir(folder)
    os.mkdir(runtime, 0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("VOSTRA_HOME", "VOSTRA_LOG", "DISPLAY", "WAYLAND_DISPLAY")
           and not k.startswith("XDG_")}
    env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
               QTWEBENGINE_DISABLE_SANDBOX="1", LC_ALL="C.UTF-8")
    for name in ("CONFIG", "DATA", "STATE", "CACHE"):
        env["XDG_%s_HOME" % name] = os.path.join(xdg, name.lower())
    config = os.path.join(xdg, "config", "vostra")
    data = os.path.join(xdg, "data", "vostra")
    tree_before = snapshot(destdir)

    # 1. First start: the user's folders, owner-only, with the shipped settings. (--help reads
    # no settings; a query of the engine that asks no service does.)
    first = subprocess.run([os.path.join(bin_dir, "vostra"), "text", "--engine", "Babylon",
                            "hello"], env=env, cwd=cwd, capture_output=True, text=True, timeout=60)
    check(first.returncode == 1 and "0 of 1 engine answered." in first.stdout,
          "vostra text --engine Babylon: %d\n%s%s" % (first.returncode, first.stdout, first.stderr))
    check(read_text(os.path.join(config, "cnfg.ini")) == older,
          "the first start did not copy the shipped cnfg.ini")
    for folder in (config, data):
        check(os.path.isdir(folder) and stat.S_IMODE(os.stat(folder).st_mode) == 0o700,
              folder + " is not a folder of the user's alone")

    # 2. The user's own services.ini: the simulator, the rest at a closed port.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))  # bound, never listening: connections are refused
    shipped_services = os.path.join(prefix, "share", "vostra", "files", "services.ini")
    simulator = Simulator(args.simulator, work, os.path.join(config, "services.ini"))
    try:
        close_unserved(os.path.join(config, "services.ini"), read_text(shipped_services),
                       closed.getsockname()[1])

        # 3. VostraDesk runs from the read-only tree.
        run_desk(os.path.join(bin_dir, "VostraDesk"), env, cwd, simulator, work)

        compare(tree_before, snapshot(destdir), "the installed tree")

        # 4. An upgrade brings the newer cnfg.ini; the user had switched one engine off.
        set_writable(destdir, True)
        write_text(shipped_cnfg, newer)
        set_writable(destdir, False)
        tree_before = snapshot(destdir)
        user_cnfg = os.path.join(config, "cnfg.ini")
        write_text(user_cnfg, read_text(user_cnfg).replace("%s=1" % USER_OFF, "%s=0" % USER_OFF, 1))

        query = subprocess.run([os.path.join(bin_dir, "vostra"), "dict", "--from", "en", "--to",
                                "zh", "hello"], env=env, cwd=cwd, capture_output=True, text=True,
                               timeout=120)
    finally:
        simulator.stop()
        closed.close()
    check(query.returncode == 0, "vostra dict hello: %d\n%s%s" % (query.returncode, query.stdout,
                                                                 query.stderr))
    check("[%s]\n" % NEW_SWITCH in query.stdout,
          "the engine of the new switch did not answer:\n" + query.stdout + query.stderr)
    check("[%s]" % USER_OFF not in query.stdout + query.stderr,
          "the engine the user switched off ran:\n" + query.stdout + query.stderr)
    user = profile(read_text(user_cnfg))
    check((NEW_SWITCH, "1") in user["DictTS"], "the new switch is not in the user's cnfg.ini")
    check((USER_OFF, "0") in user["DictTS"], "the user's switch was overwritten")
    # The user's services.ini took the shipped keys it lacked; its addresses stay the simulator's.
    services = read_text(os.path.join(config, "services.ini"))
    for section, keys in profile(read_text(shipped_services)).items():
        for key, _ in keys:
            check(key in dict(profile(services).get(section, [])),
                  "services.ini [%s] %s was not added" % (section, key))
    check(simulator.root in services, "the user's service addresses were replaced")

    # 5. Nothing changed but the XDG folders.
    compare(tree_before, snapshot(destdir), "the installed tree")
    check(not os.listdir(home), "HOME got " + ", ".join(os.listdir(home)))
    check(not os.listdir(cwd), "the current folder got " + ", ".join(os.listdir(cwd)))
    check(set(os.listdir(work)) <= {"root", "home", "cwd", "xdg", "run", "simulator.log",
                                    "VostraDesk.log"},
          "unexpected files in the work folder: %s" % os.listdir(work))
    print("user files:", sorted(os.path.relpath(os.path.join(f, n), xdg)
                                for f, _, ns in os.walk(xdg) for n in ns)[:40])


# ---- the package test ---------------------------------------------------------------------------

def package_test(args, work):
    must([args.cpack, "--config", os.path.join(args.build_dir, "CPackConfig.cmake"), "-B", work],
         timeout=600)
    debs = [n for n in os.listdir(work) if n.endswith(".deb")]
    check(len(debs) == 1, "cpack made %s" % debs)
    deb = os.path.join(work, debs[0])

    listing = must(["dpkg-deb", "-c", deb]).stdout.splitlines()
    files, modes = set(), {}
    for line in listing:
        fields = line.split(None, 5)
        path = fields[5].split(" -> ")[0].lstrip(".")
        if not fields[0].startswith("d"):
            files.add(path)
            modes[path] = fields[0]
    data_dir = os.path.join(args.source_dir, "data")
    shipped = {"/usr/share/vostra/" + os.path.relpath(os.path.join(f, n), data_dir)
               for f, _, ns in os.walk(data_dir) for n in ns
               if not os.path.relpath(f, data_dir).split(os.sep)[0] == "desktop"}
    expected = ({"/usr/bin/" + p for p in PROGRAMS} | {"/usr/lib/vostra/" + p for p in PLUGINS} |
                shipped |
                {"/usr/share/applications/%s.desktop" % APP_ID,
                 "/usr/share/metainfo/%s.metainfo.xml" % APP_ID,
                 "/usr/share/dbus-1/interfaces/%s.xml" % APP_ID,
                 "/usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID} |
                {"/usr/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID) for s in ICON_SIZES})
    check(files == expected, "package files differ; missing: %s; unexpected: %s" %
          (sorted(expected - files), sorted(files - expected)))
    for program in PROGRAMS:
        check(modes["/usr/bin/" + program] == "-rwxr-xr-x", program + " is not executable")

    fields = {name: must(["dpkg-deb", "-f", deb, name]).stdout.strip()
              for name in ("Package", "Version", "Depends", "Recommends")}
    check(fields["Package"] == "vostradesk", "package name " + fields["Package"])
    ver = re.search(r"^ver=(\S+)", read_text(os.path.join(data_dir, "files", "cnfg.ini")), re.M)
    check(fields["Version"] == ver.group(1), "package version %s" % fields["Version"])
    depends = fields["Depends"]
    for library in ("libqt6webenginewidgets6", "libqt6widgets6", "libcurl4", "libgumbo",
                    "libpugixml", "libisal", "libcsv", "zlib1g", "libssl3", "qt6-qpa-plugins",
                    "libsqlite3-0", "libtesseract5", "libespeak-ng1", "libqt6multimedia6",
                    "libxcb-keysyms1", "libqt6dbus6", "libcld2-0"):
        check(re.search(r"(^|, )" + re.escape(library), depends),
              "Depends lacks %s: %s" % (library, depends))
    for package in ("tesseract-ocr-eng", "tesseract-ocr-chi-sim", "gstreamer1.0-plugins-base",
                    "gstreamer1.0-plugins-good"):
        check(re.search(r"(^|, )" + re.escape(package), fields["Recommends"]),
              "Recommends lacks %s: %s" % (package, fields["Recommends"]))
    print("package", debs[0], "Depends:", depends)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("what", choices=["tree", "package"])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--simulator")
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--keep", action="store_true", help="keep the work folder to look at")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="vostra-install-")
    try:
        (tree_test if args.what == "tree" else package_test)(args, work)
    except (Failure, subprocess.TimeoutExpired) as e:
        print("install test (%s): %s" % (args.what, e), file=sys.stderr)
        for log in ("VostraDesk.log", "simulator.log"):
            path = os.path.join(work, log)
            if os.path.exists(path):
                print("---- %s (last lines)" % log, file=sys.stderr)
                print("".join(open(path, errors="replace").readlines()[-30:]), file=sys.stderr)
        return 1
    finally:
        set_writable(work, True)
        if args.keep:
            print("work folder:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    print("install test (%s) passed" % args.what)
    return 0


if __name__ == "__main__":
    sys.exit(main())
