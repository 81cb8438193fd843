#!/usr/bin/python3
"""The whole application driven from outside, as a user, a tray host and a screen reader meet it.

    whole_app.py BINARY [HOST]

Runs the real binary on a private desktop (HOST: tint2, the default, xfce4panel, sway or gnome; see
desktops.py), a private session bus with the accessibility bus on it, and the real UPower daemon on a
umockdev battery (tests/support/upower-testbed). Then, over AT-SPI, the session bus and the host's
own input:

On tint2 (an XEmbed tray under Xvfb), with xdotool:
  - the tray icon's tooltip (hovered, read from the tooltip window) shows the battery level;
  - a click on the icon opens the panel; its "Battery" row reads the testbed's level;
  - the level changes in the testbed: the row and the tooltip follow;
  - every row and control of the panel exposes a name, rows their value;
  - the weather section reads "Weather unavailable": the test's system bus has no location service;
  - "Settings…" opens the settings block; "Quit Tessal Vorn" is on screen, or scrolls into view;
  - a click far outside the panel closes it.

On the StatusNotifierItem hosts (xfce4-panel, waybar on sway, GNOME Shell's AppIndicator extension):
  - the app starts before the host's tray does; the tray, once started, takes the item within a
    few seconds; so does a tray that stops and comes back;
  - the item's menu, read as the host reads it (GetLayout), holds the status menu's entries;
  - an activation where the host draws the icon opens the panel there, inside the screen (on sway,
    which centres every new floating window, the panel asks for that place; on xfce4-panel, with no
    window manager to publish the work area, just off the panel's edge, inside the screen less the
    panel); a click on the empty desktop closes it, on GNOME also a click on the shell's top bar (its
    clock, its Activities button), which reaches the panel alone; Escape closes it; a double
    activation opens the dashboard;
  - sway: the panel and the strip (shown while there is no tray) are floating windows, and the app
    warns of no grab, popup or window; with the app on native Wayland (sway-wayland) the same, but
    for the place the panel asks for, which a Wayland window cannot; GNOME: the label beside the
    icon reads the status title and follows the level.
Pictures go to $TESSAL_SCREENS_DIR when it is set.

Exits 0 when everything holds, 1 with one line per failed check, 77 (skipped) when a tool of the
host, the AT-SPI bus, pyatspi or umockdev is missing; with CI=true in the environment a missing tool
fails (1) instead. Nothing of the user's is touched: home, config, data, cache and runtime folders
are temporary, and the run leaves nothing in the temporary folder.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktops  # noqa: E402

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
# The status menu's entries, in their order.
MENU_ENTRIES = ["Full Window", "Battery Menu", "Check for Updates", "Website", "Quit Tessal Vorn"]
# How long a host started after the app may take to show the item.
TAKE_OVER_S = 5


def skip(why):
    # CI has every tool: a missing one there is a broken machine, not a reason to pass.
    if os.environ.get("CI") == "true":
        print(f"whole_app: FAILED: {why} (CI=true: a skip fails)", file=sys.stderr)
        sys.exit(1)
    print(f"whole_app: skipped: {why}", file=sys.stderr)
    sys.exit(SKIP)


def log(msg):
    print(f"whole_app: {msg}", flush=True)


def outer(binary, host_name):
    host = desktops.HOSTS.get(host_name)
    if host is None:
        print(f"whole_app: no host {host_name!r} (one of {', '.join(desktops.HOSTS)})", file=sys.stderr)
        return 2
    for tool in host.tools + ("dbus-daemon", "dbus-send"):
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
    # Everything of the run, the testbed's included, goes into a temporary folder of its own, which
    # must be empty at the end.
    tmp = tempfile.mkdtemp(prefix="tessal-whole-app-tmp-")
    env = dict(os.environ, TESSAL_WHOLE_APP_INNER="1", TMPDIR=tmp)
    # upower-testbed itself exits 77 when umockdev or upowerd is missing.
    code = subprocess.call([sys.executable, TESTBED, DEVICES, "--", sys.executable, os.path.abspath(__file__),
                            os.path.abspath(binary), host_name], env=env)
    left = os.listdir(tmp)
    shutil.rmtree(tmp, ignore_errors=True)
    if left:
        log(f"FAILED: the run left {sorted(left)} in the temporary folder")
        return code or 1
    return code


class Run:
    """The private desktop and the app; everything it starts is stopped by close()."""

    def __init__(self, binary):
        self.binary = binary
        self.procs = []
        self.work = tempfile.mkdtemp(prefix="tessal-whole-app-")
        self.failures = []
        self.timeout = TIMEOUT
        self.screens = os.environ.get("TESSAL_SCREENS_DIR")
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

    def app_output(self):
        self.app_log.flush()
        with open(self.app_log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def picture(self, name):
        """The path for a picture of this name in the screens folder, or None when pictures are off."""
        if not self.screens:
            return None
        os.makedirs(self.screens, exist_ok=True)
        return os.path.join(self.screens, name)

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

    def start_desktop(self, host):
        self.host = host
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1", "--print-pid=2"],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        # The client libraries read the session bus from the environment when first used.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]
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
        host.start(self)

    def start_app(self):
        # The desktop's environment (without what it leaves out, a platform plugin named outside
        # among them: the app picks its own), and the testbed's preload.
        env = dict(self.env)
        for k in ("LD_PRELOAD", "UMOCKDEV_DIR"):
            if k in os.environ:
                env[k] = os.environ[k]
        env.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        env.update(self.host.app_env(self))
        if not self.host.sni:
            # No kind forced: the app finds the X11 tray itself, and follows it when it goes.
            env.update(QT_QPA_PLATFORM="xcb")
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
    """cond()'s first true value within timeout seconds, or None; an exception counts as not yet."""
    return desktops.wait_for(cond, timeout, step)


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
        if w is not None and w.name == "Tessal Vorn" and showing(w) and find(w, name="Battery") \
                and not find(w, role="label", name="Tessal \u2014 Battery"):  # not the dashboard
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


def start_busy_apps(run, count):
    """count busy processes of our own, named tessalbusy0, tessalbusy1, …, each on about half a core;
    stopped with the run."""
    shell = shutil.which("dash") or "/bin/sh"
    for i in range(count):
        program = os.path.join(run.work, f"tessalbusy{i}")
        shutil.copy(shell, program)
        run.spawn([program, "-c", "while :; do i=0; while [ $i -lt 6000 ]; do i=$((i+1)); done; sleep 0.01; done"],
                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tint2_checks(run, app):
    """The XEmbed tray: the icon, its tooltip, the panel, the dashboard, driven with xdotool."""
    # Ten busy apps, for the dashboard's full app list.
    start_busy_apps(run, 10)
    icon = wait_until(run.tray_icon)
    if not run.check(icon is not None, "the tray icon shows in tint2"):
        return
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
        return
    battery = find(panel, name="Battery", role="label")
    value = fresh(battery).description if battery else None
    run.check(value == f"{START_LEVEL}%", f"the Battery row reads {START_LEVEL}% (reads {value!r})")
    skip_taskbar_check(run, "the panel", window_at(run, extents(panel)))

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

        # Closed while scrolled down, then opened again: it opens at the battery rows.
        run.run("xdotool", "key", "Escape")
        if not wait_until(lambda: popover(app) is None, timeout=3):
            run.run("xdotool", "mousemove", "100", "700", "click", "1")
            wait_until(lambda: popover(app) is None, timeout=3)
        time.sleep(0.5)  # past the reopen guard
        run.run("xdotool", "mousemove", str(x + w // 2), str(y + h // 2), "click", "1")
        panel = wait_until(lambda: popover(app)) or panel
        battery = wait_until(lambda: find(panel, name="Battery", role="label"))
        frame = extents(panel)
        run.check(battery is not None and inside(extents(fresh(battery)), frame),
                  f"the panel opens again at the top, its Battery row in view "
                  f"({extents(battery) if battery else None} in {frame})")
        path = run.picture("app-panel-reopened.png")
        if path:
            run.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (frame[2], frame[3], frame[0], frame[1]),
                    "+repage", path)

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
        # The full app list (switched on by the window's first appearance) shows eight of the ten busy
        # apps, also from the passes after the panel's fast ones (every 20 s once it closed).
        opened = time.monotonic()
        import pyatspi
        apps = find(dash, role="push button", name="What\u2019s Using Power")
        run.check(apps is not None, "the dashboard shows the apps card")
        if apps is not None and not apps.getState().contains(pyatspi.STATE_EXPANDED):
            apps.queryAction().doAction(0)

        def app_rows():
            """The apps card's rows: from its header to the next button, one label (the app's name) a row."""
            rows, inside_card = [], False
            for a in walk(dash):
                role = a.getRoleName()
                if role == "push button":
                    if inside_card:
                        break
                    inside_card = a.name == "What\u2019s Using Power"
                elif inside_card and role == "label" and showing(a):
                    rows.append(a)
            return rows
        eight = wait_until(lambda: len(app_rows()) == 8 and time.monotonic() - opened > 22, timeout=40)
        run.check(eight, f"the full app list shows eight apps (ten are busy) after an idle pass "
                         f"(shows {len(app_rows())})")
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

            # The panel again, a click inside it (its scroll area takes the focus), then Escape twice:
            # the panel closes, then the window.
            layout.queryAction().doAction(0)
            title = wait_until(lambda: find(dash, role="label", name="Layout"))
            if title is not None:
                lx, ly, lw, lh = extents(title)
                run.run("xdotool", "mousemove", str(lx + 20), str(ly + 120), "click", "1")
                time.sleep(0.3)
                run.run("xdotool", "key", "Escape")
                closed_panel = wait_until(lambda: find(dash, role="label", name="Layout") is None, timeout=3)
                run.check(closed_panel, "Escape after a click in the Layout panel closes the panel")
                run.run("xdotool", "key", "Escape")
                gone = wait_until(lambda: dashboard(app) is None, timeout=3)
                run.check(gone, "a second Escape closes the dashboard window")

    # Without a tray the app shows its strip, which keeps out of the task list too.
    run.host.stop_tray(run)
    strip = wait_until(lambda: strip_window(run), timeout=10)
    log(f"the app's windows without a tray: {app_windows(run)}")
    if run.check(strip is not None, "without a tray the app shows its strip"):
        skip_taskbar_check(run, "the strip", strip)


def app_windows(run):
    """The app's visible top-level windows as (id, (x, y, w, h))."""
    out = run.run("xdotool", "search", "--onlyvisible", "--pid", str(run.app.pid)).stdout.split()
    found = []
    for wid in out:
        geo = run.run("xdotool", "getwindowgeometry", "--shell", wid).stdout
        vals = dict(line.split("=", 1) for line in geo.splitlines() if "=" in line)
        try:
            found.append((wid, (int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"]))))
        except (KeyError, ValueError):
            pass
    return found


def strip_window(run):
    """The strip's window id, or None. Its frame is no name for it: it takes its width from its
    first picture, and its right edge stays put, so it may move and grow once after it shows."""
    for wid, frame in app_windows(run):
        if frame[3] <= 64 and frame[2] >= 30 and frame[1] < 64:
            return wid
    return None


def window_at(run, frame):
    """The id of the window of ours at frame (within 2 px), or None."""
    for wid, f in app_windows(run):
        if abs(f[0] - frame[0]) <= 2 and abs(f[1] - frame[1]) <= 2 and abs(f[2] - frame[2]) <= 2:
            return wid
    return None


def skip_taskbar_check(run, what, wid):
    """The window of ours wid carries the skip-taskbar and skip-pager states (read with xprop)."""
    states = run.run("xprop", "-id", wid, "_NET_WM_STATE").stdout.strip() if wid else None
    run.check(states is not None and "_NET_WM_STATE_SKIP_TASKBAR" in states and "_NET_WM_STATE_SKIP_PAGER" in states,
              f"{what} keeps out of the task list and the pager ({states!r})")




def subsequence(want, got):
    it = iter(got)
    return all(any(w == g for g in it) for w in want)


def near(point, frame, reach):
    """Whether the point lies within reach pixels of the frame."""
    x, y = point
    fx, fy, fw, fh = frame
    return fx - reach <= x <= fx + fw + reach and fy - reach <= y <= fy + fh + reach


def sni_run(run, host):
    """A StatusNotifierItem host that comes after the app: the item, its menu, activations, and the
    host coming back."""
    import sni
    # The app comes first, as a login item can: without a tray it shows its strip.
    start_app(run)
    app = run.app_at_spi
    if app is None:
        return
    if isinstance(host, desktops.Sway):
        strip_checks(run, host)
    item = host_takes_item(run, host, "a host started after the app")
    if not run.check(item is not None, f"the item registers with the watcher of {host.name} "
                     f"(registered: {sni.registered_items() if sni.name_has_owner(sni.WATCHER) else 'no watcher'})"):
        return
    props = sni.properties(item)
    log(f"item {item}: " + ", ".join(f"{k}={props.get(k)!r}" for k in
                                     ("Id", "Category", "Status", "Title", "Menu", "ItemIsMenu", "IconName",
                                      "XAyatanaLabel")))
    menu = props.get("Menu")
    labels = sni.menu_labels(item, menu) if menu else []
    run.check(subsequence(MENU_ENTRIES, labels), f"the item's menu holds {MENU_ENTRIES} (holds {labels})")

    if isinstance(host, desktops.Gnome):
        gnome_label_checks(run, host, item)

    # Activation where the host draws the icon opens the panel near it, on the screen.
    time.sleep(0.5)
    point = wait_until(lambda: host.icon_point(run))
    log(f"{host.name} draws the icon at {point}")
    if not run.check(point is not None, f"{host.name} shows where it draws the icon"):
        return
    if host.name == "xfce4panel" and run.screens:
        # The right end of the panel, enlarged 3 times (pixel for pixel) so the icon can be read.
        full = os.path.join(run.work, "xfce-full.png")
        if run.check(host.shoot(run, full), "the xfce4-panel screen can be read"):
            run.run("convert", full, "-crop", f"160x{desktops.TOP_BAR}+{host.screen[2] - 160}+0", "+repage",
                    "-filter", "point", "-resize", "300%", run.picture("app-tray-sni.png"))
    if host.name == "xfce4panel":
        host.click(run, *point)  # the host's own click, which the host turns into Activate
    else:
        sni.activate(item, *point)
    panel = wait_until(lambda: popover(app))
    # The window's accessible as it is once shown (one read while it was being shown can be gone).
    frame = wait_until(lambda: extents(fresh(popover(app)))) if panel is not None else None
    if run.check(panel is not None and frame is not None, "an activation of the item opens the panel"):
        panel = popover(app) or panel
        log(f"panel at {frame} on a screen of {host.screen}")
        run.check(inside(frame, host.screen), f"the panel {frame} lies inside the screen {host.screen}")
        if isinstance(host, desktops.SwayNative):
            pass  # a native Wayland window has no say in its place, and AT-SPI reads none
        elif isinstance(host, desktops.Sway):
            # sway centres every new floating window, whatever place it asks for: what the app
            # controls is the place it asks for.
            asked = host.asked_place(run, lambda w: w["rect"]["width"] == frame[2])
            run.check(asked and near(point, asked + frame[2:], 150),
                      f"the panel asks sway for a place near the icon at {point} (asks {asked}, shown at {frame})")
        else:
            run.check(near(point, frame, 150), f"the panel {frame} opens near the icon at {point}")
        battery = find(panel, name="Battery", role="label")
        value = fresh(battery).description if battery else None
        run.check(value == f"{START_LEVEL}%" or value == f"{NEW_LEVEL}%",
                  f"the panel's Battery row reads the testbed's level (reads {value!r})")
        if isinstance(host, desktops.Sway):
            sway_floating(run, host, "the panel", lambda w: w["rect"]["width"] == frame[2])
        shoot_popover(run, host)

        if isinstance(host, desktops.XfcePanel):
            panel_edge_checks(run, host, frame)
        closing_checks(run, host, app, point, frame)

    # A double activation opens the dashboard. The item as it is now: a host that re-read its items
    # meanwhile may have had it register anew, under a new name.
    time.sleep(0.5)  # past the reopen guard
    item = wait_until(lambda: sni.item_of_pid(run.app.pid)) or item
    sni.activate(item, *point)
    time.sleep(0.06)
    sni.activate(item, *point)
    dash = wait_until(lambda: dashboard(app))
    run.check(dash is not None, "a double activation of the item opens the dashboard")

    # The host goes away and comes back: the new one takes the item.
    host.stop_tray(run)
    if isinstance(host, desktops.Sway):
        strip_checks(run, host)
    host_takes_item(run, host, "a host that comes back")
    if isinstance(host, desktops.Sway):
        # Nothing about grabs, popups or the platform's windows, however often the panel opened.
        # (Qt's note on a keyboard leave for a surface it has dropped already is the race between a
        # window that closes and the compositor's leave for it, which no client can order.)
        warnings = [line for line in run.app_output().splitlines()
                    if re.search(r"grab|popup|qt\.qpa|wayland|xdg_|wl_", line, re.I)
                    and "Ignoring unexpected wl_keyboard.leave" not in line]
        run.check(not warnings, f"the app warns of no grab, popup or window on sway ({warnings[:3]})")


def panel_edge_checks(run, host, frame):
    """A panel on a bare X server (no window manager to publish the work area): the popover opens
    just off the panel's edge, inside the screen less the panel."""
    bar = host.panel_window(run)
    log(f"xfce4-panel at {bar}, the popover at {frame}")
    if not run.check(bar is not None, "xfce4-panel's panel window is found"):
        return
    bx, by, bw, bh = bar
    top_panel = by + bh // 2 < host.screen[3] // 2
    if top_panel:
        gap = frame[1] - (by + bh)
        free = (host.screen[0], by + bh, host.screen[2], host.screen[3] - (by + bh))
    else:
        gap = by - (frame[1] + frame[3])
        free = (host.screen[0], host.screen[1], host.screen[2], by - host.screen[1])
    run.check(0 <= gap <= 8, f"the popover {frame} opens just off the panel's edge {bar} (gap {gap})")
    run.check(inside(frame, free), f"the popover {frame} lies inside the screen less the panel {free}")


def closing_checks(run, host, app, point, frame):
    """The panel closes on a click outside it, where the user clicks on this desktop (on GNOME
    Shell also the shell's own top bar), and on Escape; each time it is opened again first."""
    import sni
    # The far half of the screen, below the panel's top: no window of ours is there.
    far_x = host.screen[2] - 200 if frame[0] + frame[2] // 2 < host.screen[2] // 2 else 200
    places = [("the empty desktop", (far_x, host.screen[3] - 100))]
    if isinstance(host, desktops.Gnome):
        # The clock, in the middle of the top bar, and the Activities button at its left end.
        places = [("the shell's top bar (the clock)", (host.screen[2] // 2, 14)),
                  ("the shell's Activities button", (40, 14))] + places

    def open_panel():
        if popover(app) is not None:
            return True
        # Past the reopen guard of the last close.
        time.sleep(0.5)
        if isinstance(host, desktops.XfcePanel):
            host.click(run, *point)
        else:
            item = wait_until(lambda: sni.item_of_pid(run.app.pid))
            sni.activate(item, *point)
        return wait_until(lambda: popover(app)) is not None

    for what, (x, y) in places:
        if not run.check(open_panel(), f"the panel opens again (before a click on {what})"):
            return
        if isinstance(host, desktops.Gnome):
            # The user's click lands on what the shell shows there: the app's window (what the
            # panel puts over the rest of the screen) once it is up.
            mine = wait_until(lambda: host.pid_at(run, x, y) == run.app.pid, timeout=10)
            if not mine:
                log(f"the shell shows no window of the app at ({x}, {y}): pid {host.pid_at(run, x, y)}")
        host.click(run, x, y)
        closed = wait_until(lambda: popover(app) is None, timeout=10)
        if not closed:
            log(f"the panel is still open after a click at ({x}, {y}); the focus is on {host.focus(run)!r}")
        run.check(closed, f"a click on {what} closes the panel")
        if isinstance(host, desktops.Gnome):
            run.check(host.eval(run, "Main.overview.visible") == "false",
                      f"the click on {what} went to the panel alone (the overview stays closed)")
        if not closed:
            host.key(run, "Escape")
            wait_until(lambda: popover(app) is None, timeout=5)

    if not run.check(open_panel(), "the panel opens again (before Escape)"):
        return
    if isinstance(host, desktops.SwayNative):
        # The panel's window has the keyboard once the compositor has given it the focus.
        focused = wait_until(lambda: any(n.get("focused") and n.get("pid") == run.app.pid
                                         for n, _ in host.windows(run)), timeout=10)
        if not focused:
            log(f"sway focuses {host.focus(run)!r}, not the panel")
    host.key(run, "Escape")
    closed = wait_until(lambda: popover(app) is None, timeout=5)
    how = "Escape"
    if not closed and (isinstance(host, desktops.Gnome) or type(host) is desktops.Sway):
        # XWayland can drop the first key press of a new virtual keyboard (under the headless
        # shell it always does; a GTK dialog on XWayland loses it too); the focused panel takes the
        # second.
        host.key(run, "Escape")
        closed = wait_until(lambda: popover(app) is None, timeout=5)
        how = "Escape, pressed again"
    if not closed:
        log(f"the panel is still open after Escape; the focus is on {host.focus(run)!r}")
    run.check(closed, f"Escape closes the panel ({how if closed else 'it stays'})")


def host_takes_item(run, host, what):
    """Starts the host's tray; the item it shows within the take-over time, or None."""
    import sni
    started = time.monotonic()
    host.start_tray(run)
    log(f"{host.name}'s tray is up after {time.monotonic() - started:.1f} s")
    item = wait_until(lambda: sni.item_of_pid(run.app.pid), timeout=TAKE_OVER_S)
    took = time.monotonic() - started
    run.check(item is not None, f"{what} takes the item within {TAKE_OVER_S} s"
              + (f" (took {took:.1f} s)" if item else ""))
    return item


def strip_checks(run, host):
    strip = wait_until(lambda: sway_windows(run, host, lambda w: w["rect"]["height"] <= 64), timeout=10)
    run.check(strip, "without a tray the app shows its strip")
    if strip:
        sway_floating(run, host, "the strip", lambda w: w["rect"]["height"] <= 64)


def sway_windows(run, host, match):
    return [(node, floating) for node, floating in host.windows(run)
            if node.get("pid") == run.app.pid and match(node)]


def sway_floating(run, host, what, match):
    found = sway_windows(run, host, match)
    log(f"sway windows for {what}: {[(n.get('name'), n['rect'], f) for n, f in found]}")
    run.check(found and all(floating for _, floating in found), f"{what} is a floating window on sway")


def shoot_popover(run, host):
    name = {"sway": "app-wayland-popover.png"}.get(host.name)
    path = run.picture(name) if name else None
    if path is None:
        return
    time.sleep(0.5)
    run.check(host.shoot(run, path), f"{name} is written")


def gnome_label_checks(run, host, item):
    """GNOME draws the item's label beside its icon: it reads the status title and follows the level."""
    import sni

    def shown_label():
        found = [i for i in host.indicators(run) if i["labels"]]
        return found[-1]["labels"][-1] if found else None

    def label_matches(level):
        text = shown_label()
        title = sni.properties(item).get("XAyatanaLabel")
        return text if text and text == title and text.startswith(f"{level}%") else None

    got = wait_until(lambda: label_matches(START_LEVEL))
    run.check(got, f"the top bar's label reads the status title at {START_LEVEL}% (reads {shown_label()!r}, "
              f"title {sni.properties(item).get('XAyatanaLabel')!r})")
    texts = host.topbar_texts(run)
    log(f"top bar texts: {texts}")
    run.check(texts is not None and got in texts, "the top bar's texts, read through the shell, hold the label")
    full = os.path.join(run.work, "gnome-full.png")
    if run.screens and host.shoot(run, full):
        run.run("convert", full, "-crop", "1280x32+0+0", "+repage", run.picture("app-gnome-topbar.png"))
        i = host.indicators(run)[-1]
        x0 = max(int(i["x"]) - 40, 0)
        run.run("convert", full, "-crop", f"{int(i['w']) + 80}x32+{x0}+0", "+repage", "-filter", "point",
                "-resize", "300%", run.picture("app-tray-label.png"))
    run.set_level(NEW_LEVEL)
    got = wait_until(lambda: label_matches(NEW_LEVEL))
    run.check(got, f"the top bar's label follows the testbed to {NEW_LEVEL}% (reads {shown_label()!r})")

def inner(binary, host_name):
    host = desktops.HOSTS[host_name]()
    run = Run(binary)
    try:
        run.start_desktop(host)
        if host.sni:
            sni_run(run, host)
        else:
            host.start_tray(run)
            start_app(run)
            if run.app_at_spi is not None:
                tint2_checks(run, run.app_at_spi)
        run.check(run.app.poll() is None, "the app is still running at the end")
    except Exception as e:  # a host or a bus that failed under the checks: one failure, then clean up
        run.check(False, f"{type(e).__name__}: {e}")
    finally:
        if run.failures and getattr(run, "app_log", None) is not None:
            # A negative status is the signal that ended it (a crash shows as -11 or -6).
            status = run.app.poll() if getattr(run, "app", None) is not None else None
            log(f"the app {'is still running' if status is None else f'ended with status {status}'}")
            tail = run.app_output()[-3000:]
            if tail.strip():
                log("app output:\n" + tail)
        if run.failures:
            tail = host.tray_output(run)
            if tail.strip():
                log(f"{host.name}'s output:\n{tail}")
        run.close()
    return 1 if run.failures else 0


def start_app(run):
    """Starts the app once the display is known; run.app_at_spi is its accessible, or None."""
    for var in ("DISPLAY", "XAUTHORITY"):
        if var in run.env:
            os.environ[var] = run.env[var]
    import pyatspi  # noqa: F401
    run.start_app()
    run.app_at_spi = wait_until(the_app)
    run.check(run.app_at_spi is not None, "the app shows on the accessibility bus")


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    host_arg = sys.argv[2] if len(sys.argv) > 2 else "tint2"
    if os.environ.get("TESSAL_WHOLE_APP_INNER"):
        sys.exit(inner(sys.argv[1], host_arg))
    sys.exit(outer(sys.argv[1], host_arg))
