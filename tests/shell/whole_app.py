#!/usr/bin/python3
"""The whole application driven from outside, as a user and a screen reader meet it.

    whole_app.py BINARY

Runs the real binary under a private X server with a tray host (tint2), a private session bus with
the accessibility bus on it, and the real UPower daemon on a umockdev battery (tests/support/
upower-testbed). Then, over AT-SPI and with xdotool:
  - the tray icon's tooltip (hovered, read from the tooltip window) shows the battery level;
  - a click on the icon opens the panel; its "Battery" row reads the testbed's level;
  - the level changes in the testbed: the row and the tooltip follow;
  - every row and control of the panel exposes a name, rows their value;
  - the weather section reads "Weather unavailable": the test's system bus has no location service;
  - "Settings…" opens the settings block; "Quit Tessal Vorn" is on screen, or scrolls into view;
  - a click far outside the panel closes it.

Exits 0 when everything holds, 1 with one line per failed check, 77 (skipped) when Xvfb, tint2,
xdotool, the AT-SPI bus, pyatspi or umockdev is missing. Nothing of the user's is touched: home,
config, data, cache and runtime folders are temporary.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
TESTBED = os.path.join(ROOT, "tests", "support", "upower-testbed")
DEVICES = os.path.join(ROOT, "tests", "fixtures", "whole-app", "battery.umockdev")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
TIMEOUT = float(os.environ.get("WHOLE_APP_TIMEOUT", "20"))
# The device file's pack: energy_full in µWh, and the level it starts at.
ENERGY_FULL_UWH = 50000000
START_LEVEL = 80
NEW_LEVEL = 50

TINT2RC = """rounded = 0
border_width = 0
background_color = #16161a 100
border_color = #000000 0

panel_items = S
panel_position = top right horizontal
panel_size = 100% 28
panel_padding = 8 2 8
panel_background_id = 1
panel_layer = top
panel_dock = 0
wm_menu = 0
strut_policy = follow_size
systray_padding = 4 3 6
systray_icon_size = 22
"""


def skip(why):
    print(f"whole_app: skipped: {why}", file=sys.stderr)
    sys.exit(SKIP)


def log(msg):
    print(f"whole_app: {msg}", flush=True)


def outer(binary):
    for tool in ("Xvfb", "tint2", "xdotool", "xprop", "dbus-daemon", "dbus-send"):
        if shutil.which(tool) is None:
            skip(f"{tool} is not installed")
    if not os.access(BUS_LAUNCHER, os.X_OK):
        skip("the AT-SPI bus (at-spi2-core) is not installed")
    try:
        import gi  # noqa: F401
        import pyatspi  # noqa: F401
    except ImportError as e:
        skip(f"pyatspi is missing ({e})")
    if not os.access(binary, os.X_OK):
        print(f"whole_app: no executable at {binary}", file=sys.stderr)
        return 1
    env = dict(os.environ, TESSAL_WHOLE_APP_INNER="1")
    # upower-testbed itself exits 77 when umockdev or upowerd is missing.
    return subprocess.call([sys.executable, TESTBED, DEVICES, "--", sys.executable, os.path.abspath(__file__),
                            os.path.abspath(binary)], env=env)


class Run:
    """The private desktop and the app; everything it starts is stopped by close()."""

    def __init__(self, binary):
        self.binary = binary
        self.procs = []
        self.work = tempfile.mkdtemp(prefix="tessal-whole-app-")
        self.failures = []
        w = self.work
        for d in ("home", "config/tessalvorn", "data", "cache", "runtime"):
            os.makedirs(os.path.join(w, d))
        os.chmod(os.path.join(w, "runtime"), 0o700)
        # The welcome sheet is not what this test looks at.
        with open(os.path.join(w, "config/tessalvorn/settings.json"), "w", encoding="utf-8") as f:
            f.write('{"tessalvorn.onboarding.seen.v1": {"type": "bool", "value": true}}\n')
        # Helpers run without the testbed's preload; the app gets it, so it sees the fake /sys.
        self.env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "UMOCKDEV_DIR")}
        self.env.update(HOME=f"{w}/home", XDG_CONFIG_HOME=f"{w}/config", XDG_DATA_HOME=f"{w}/data",
                        XDG_CACHE_HOME=f"{w}/cache", XDG_RUNTIME_DIR=f"{w}/runtime", LC_ALL="C.UTF-8")
        for k in ("WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "TESSALVORN_FAKE_HARDWARE",
                  "TESSALVORN_SETTINGS_FILE", "QT_QPA_PLATFORM"):
            self.env.pop(k, None)

    def spawn(self, argv, env=None, **kw):
        p = subprocess.Popen(argv, env=env or self.env, **kw)
        self.procs.append(p)
        return p

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=10)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=3)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        # The accessibility bus was started on demand by our session bus: stop it by its pid.
        for pid in getattr(self, "a11y_pids", []):
            try:
                os.kill(pid, 15)
            except OSError:
                pass
        shutil.rmtree(self.work, ignore_errors=True)

    def check(self, ok, what):
        if ok:
            log(f"ok: {what}")
            return True
        msg = f"FAILED: {what}"
        log(msg)
        self.failures.append(msg)
        return False

    def start_desktop(self):
        r, w = os.pipe()
        self.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
                   pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        display = os.read(r, 64).decode().strip()
        os.close(r)
        if not display:
            raise RuntimeError("Xvfb did not start")
        self.env["DISPLAY"] = ":" + display
        # tint2 waits for a window manager to announce the desktops; there is none.
        self.run("xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS", "1")
        self.run("xprop", "-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", "0")
        rc = os.path.join(self.work, "tint2rc")
        with open(rc, "w", encoding="utf-8") as f:
            f.write(TINT2RC)
        # On a loaded machine tint2 now and then exits before its panel maps; start it again then.
        for attempt in range(3):
            panel = self.spawn(["tint2", "-c", rc], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if wait_until(lambda: self.run("xdotool", "search", "--onlyvisible", "--name", "^tint2$").returncode == 0
                          or panel.poll() is not None) and panel.poll() is None:
                break
            log(f"tint2 did not show its panel (attempt {attempt + 1}, exit {panel.poll()})")
            if panel.poll() is None:
                panel.kill()
        else:
            raise RuntimeError("the tint2 panel did not appear")

        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--print-pid=2"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        # The accessibility bus, before the app asks for it.
        r = self.run("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                     "org.a11y.Bus.GetAddress")
        if r.returncode != 0:
            raise RuntimeError(f"the AT-SPI bus did not start: {r.stderr.strip()}")
        self.a11y_pids = []
        pid = self.run("dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                       "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                       "string:org.a11y.Bus").stdout.split()
        if pid and pid[-1].isdigit():
            self.a11y_pids.append(int(pid[-1]))

    def start_app(self):
        env = dict(os.environ)
        env.update(self.env)
        for k in ("LD_PRELOAD", "UMOCKDEV_DIR"):
            if k in os.environ:
                env[k] = os.environ[k]
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", TESSALVORN_STATUS_ITEM="tray")
        self.app_log = open(os.path.join(self.work, "app.log"), "w", encoding="utf-8")
        self.app = self.spawn([self.binary], env=env, stdout=self.app_log, stderr=subprocess.STDOUT)

    def tray_icon(self):
        ids = self.run("xdotool", "search", "--onlyvisible", "--classname", "tessalvorn").stdout.split()
        for wid in ids:
            g = self.geometry(wid)
            if g and g[2] <= 64 and g[3] <= 64:
                return g
        return None

    def geometry(self, wid):
        out = self.run("xdotool", "getwindowgeometry", "--shell", wid).stdout
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        try:
            return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])
        except (KeyError, ValueError):
            return None

    def set_level(self, percent):
        with open(os.environ["TESSAL_TESTBED_CTL"], "w", encoding="utf-8") as f:
            f.write(f"set BAT0 energy_now {ENERGY_FULL_UWH * percent // 100}\n")
            f.write(f"set BAT0 capacity {percent}\n")


def wait_until(cond, timeout=TIMEOUT, step=0.2):
    deadline = time.monotonic() + timeout
    while True:
        try:
            v = cond()
        except Exception:  # an object that went away while we looked: look again
            v = None
        if v:
            return v
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


# ---- AT-SPI helpers ----

def fresh(acc):
    try:
        acc.clearCache()
    except Exception:
        pass
    return acc


def walk(acc, depth=0):
    yield acc
    if depth > 40:
        return
    try:
        n = fresh(acc).childCount
    except Exception:
        return
    for i in range(n):
        try:
            c = acc.getChildAtIndex(i)
        except Exception:
            continue
        if c is not None:
            yield from walk(c, depth + 1)


def showing(acc):
    import pyatspi
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def extents(acc):
    import pyatspi
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def find(root, role=None, name=None, only_showing=True):
    for a in walk(root):
        try:
            if role is not None and a.getRoleName() != role:
                continue
            if name is not None and a.name != name:
                continue
        except Exception:
            continue
        if only_showing and not showing(a):
            continue
        return a
    return None


def the_app():
    import pyatspi
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        if a is not None and a.name == "TessalVorn":
            return a
    return None


def popover(app):
    """The panel's window while it is shown."""
    for i in range(fresh(app).childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == "Tessal Vorn" and showing(w) and find(w, name="Battery"):
            return w
    return None


def tooltip_text(app):
    for a in walk(app):
        try:
            if a.getRoleName() == "tool tip" and showing(a):
                return a.name or ""
        except Exception:
            continue
    return None


def dashboard(app):
    """The dashboard window while it is shown."""
    for i in range(fresh(app).childCount):
        w = app.getChildAtIndex(i)
        if w is not None and showing(w) and find(w, role="label", name="Tessal \u2014 Battery"):
            return w
    return None


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return w > 0 and h > 0 and x >= ox and y >= oy and x + w <= ox + ow and y + h <= oy + oh


# ---- the checks ----

def hover_tooltip(run, app, icon, want):
    """Hovers the tray icon until a tooltip that contains want shows; returns the last tooltip seen."""
    x, y, w, h = icon
    seen = [None]

    def shown():
        # Off and back on: a tooltip shows on a fresh hover.
        run.run("xdotool", "mousemove", "0", "400")
        time.sleep(0.2)
        run.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2))
        t = wait_until(lambda: tooltip_text(fresh(app)), timeout=3)
        seen[0] = t
        return t is not None and want in t

    wait_until(shown, timeout=TIMEOUT, step=0.5)
    return seen[0]


def inner(binary):
    run = Run(binary)
    try:
        run.start_desktop()
        # The client library reads the session bus from the environment when first imported.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = run.env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = run.env["DISPLAY"]
        import pyatspi  # noqa: F401
        run.start_app()
        app = wait_until(the_app)
        if not run.check(app is not None, "the app shows on the accessibility bus"):
            return 1
        icon = wait_until(run.tray_icon)
        if not run.check(icon is not None, "the tray icon shows in tint2"):
            return 1
        log(f"tray icon at {icon}")

        tip = hover_tooltip(run, app, icon, f"{START_LEVEL}%")
        run.check(tip is not None and f"{START_LEVEL}%" in tip,
                  f"the tray tooltip shows {START_LEVEL}% (tooltip: {tip!r})")
        run.run("xdotool", "mousemove", "0", "400")

        # Open the panel.
        x, y, w, h = icon
        run.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        panel = wait_until(lambda: popover(app))
        if not run.check(panel is not None, "a click on the tray icon opens the panel"):
            return 1
        battery = find(panel, name="Battery", role="label")
        value = fresh(battery).description if battery else None
        run.check(value == f"{START_LEVEL}%", f"the Battery row reads {START_LEVEL}% (reads {value!r})")

        # Every row and control names itself; rows give their value.
        nameless = []
        valueless = []
        for a in walk(panel):
            if not showing(a):
                continue
            role = a.getRoleName()
            if role in ("push button", "check box", "radio button", "toggle button", "slider", "label", "list item") and not a.name:
                nameless.append(role)
        for label in ("Battery", "App Mode", "Time Remaining", "Power Source", "Low Power Mode"):
            row = find(panel, name=label, role="label")
            if row is None or not fresh(row).description:
                valueless.append(label)
        for a in walk(panel):
            if a.getRoleName() == "list item" and showing(a) and not fresh(a).description:
                valueless.append(a.name)
        run.check(not nameless, f"every shown row and control has a name (nameless: {nameless})")
        run.check(not valueless, f"the panel's rows expose their values (without: {valueless})")

        # No location service on the test's system bus: the weather section says so, and nothing
        # is asked of the forecast service.
        def weather_row():
            row = find(panel, name="Local", role="label")
            return fresh(row).description if row is not None else None
        got = wait_until(lambda: weather_row() == "Weather unavailable")
        run.check(got, f"the weather row reads Weather unavailable (reads {weather_row()!r})")
        run.check(find(panel, role="push button", name="Refresh weather") is not None,
                  "the weather section shows its Refresh weather button")

        # The level changes in the testbed: the row follows.
        run.set_level(NEW_LEVEL)
        got = wait_until(lambda: fresh(find(panel, name="Battery", role="label")).description == f"{NEW_LEVEL}%")
        value = fresh(find(panel, name="Battery", role="label")).description
        run.check(got, f"the Battery row follows the testbed to {NEW_LEVEL}% (reads {value!r})")

        # Settings: pressed through the button's action, as a screen reader does.
        settings = find(panel, role="push button", name="Settings…")
        if run.check(settings is not None, "the panel shows a Settings… button"):
            settings.queryAction().doAction(0)
            hide = wait_until(lambda: find(panel, role="push button", name="Hide Settings"))
            run.check(hide is not None, "Settings… opens the settings block (the row reads Hide Settings)")
            time.sleep(0.5)  # the block's expansion
            controls = {}
            for role, name in (("check box", "Launch at Login"), ("check box", "Warn on fast drain"),
                               ("push button", "Updates"), ("push button", "Website"),
                               ("radio button", "% + Time"), ("radio button", "% + W")):
                controls[name] = find(panel, role=role, name=name, only_showing=False)
            missing = [n for n, a in controls.items() if a is None]
            run.check(not missing, f"the settings block's controls name themselves (missing: {missing})")
            slider = find(panel, role="slider", only_showing=False)
            if run.check(slider is not None, "the settings block has the critical-battery slider"):
                v = slider.queryValue()
                run.check(5 <= v.currentValue <= 50 and slider.name.startswith("Critical battery at ")
                          and slider.name.endswith(f"{int(v.currentValue)}%"),
                          f"the slider names itself by its text and gives its value "
                          f"({slider.name!r}, {v.currentValue})")

            quit_button = find(panel, role="push button", name="Quit Tessal Vorn", only_showing=False)
            if run.check(quit_button is not None, "the panel has Quit Tessal Vorn"):
                frame = extents(panel)
                on_screen = inside(extents(quit_button), frame)
                if not on_screen:
                    # Scroll as a user would: the wheel over the panel.
                    px = frame[0] + frame[2] // 2
                    py = frame[1] + frame[3] // 2
                    run.run("xdotool", "mousemove", str(px), str(py))
                    for _ in range(15):
                        run.run("xdotool", "click", "5")
                        time.sleep(0.05)
                        if inside(extents(fresh(quit_button)), frame):
                            break
                    on_screen = inside(extents(fresh(quit_button)), frame)
                    log(f"Quit after scrolling: {extents(quit_button)} in {frame}")
                run.check(on_screen and showing(fresh(quit_button)),
                          "Quit Tessal Vorn is on screen inside the panel, or scrolls into view")

        # A click far from the panel closes it.
        if popover(app) is None:
            run.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
            wait_until(lambda: popover(app))
        # On the other half of the screen, below the tray: no window of ours is there.
        px, py, pw, ph = extents(popover(app) or panel)
        far_x = 1100 if px + pw // 2 < 640 else 100
        run.run("xdotool", "mousemove", str(far_x), "700", "click", "1")
        closed = wait_until(lambda: popover(app) is None, timeout=5)
        run.check(closed, "a click outside the panel closes it")

        # The tooltip follows the new level too. Hovered once the panel is closed: while it is
        # shown it holds the pointer, so nothing else gets a hover.
        tip = hover_tooltip(run, app, icon, f"{NEW_LEVEL}%")
        run.check(tip is not None and f"{NEW_LEVEL}%" in tip,
                  f"the tray tooltip follows to {NEW_LEVEL}% (tooltip: {tip!r})")

        # A double click opens the dashboard; it reads the same battery.
        run.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "--repeat", "2",
                "--delay", "60", "1")
        dash = wait_until(lambda: dashboard(app))
        if run.check(dash is not None, "a double click on the tray icon opens the dashboard"):
            summary = wait_until(lambda: find(dash, role="label", name=f"{NEW_LEVEL}%") or next(
                (a for a in walk(dash) if a.getRoleName() == "label" and showing(a)
                 and (a.name or "").startswith(f"{NEW_LEVEL}% \u00b7 ")), None))
            run.check(summary is not None, f"the dashboard's header reads {NEW_LEVEL}%")
            power = find(dash, role="push button", name="Power")
            run.check(power is not None and (fresh(power).description or "").startswith(f"{NEW_LEVEL}%"),
                      f"the Power card names itself and gives the summary "
                      f"({power.description if power else None!r})")
            for name in ("Battery Settings", "Updates", "Layout options"):
                run.check(find(dash, role="push button", name=name) is not None,
                          f"the dashboard shows {name}")
            run.check(find(dash, role="push button", name="Get Kolvane") is not None
                      or find(dash, role="push button", name="Open Kolvane") is not None,
                      "the footer links to Kolvane")
            layout = find(dash, role="push button", name="Layout options")
            if layout is not None:
                layout.queryAction().doAction(0)
                panel_title = wait_until(lambda: find(dash, role="label", name="Layout"))
                run.check(panel_title is not None, "the layout button opens the Layout panel")
                done = find(dash, role="push button", name="Done")
                if done is not None:
                    done.queryAction().doAction(0)
                    gone = wait_until(lambda: find(dash, role="label", name="Layout") is None, timeout=5)
                    run.check(gone, "Done closes the Layout panel")

        run.check(run.app.poll() is None, "the app is still running at the end")
        if run.failures:
            run.app_log.flush()
            with open(os.path.join(run.work, "app.log"), encoding="utf-8", errors="replace") as f:
                tail = f.read()[-3000:]
            if tail.strip():
                log("app output:\n" + tail)
        return 1 if run.failures else 0
    except (RuntimeError, subprocess.TimeoutExpired) as e:
        log(f"FAILED: {e}")
        return 1
    finally:
        run.close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    if os.environ.get("TESSAL_WHOLE_APP_INNER"):
        sys.exit(inner(sys.argv[1]))
    sys.exit(outer(sys.argv[1]))
