"""Private desktops for the whole-app runs: an X server or a Wayland compositor and its tray host.

Each host brings up its display side with start(), its tray (the StatusNotifierItem watcher and host,
or the XEmbed tray) with start_tray(), and knows where it draws the app's icon, how to click a point
of its screen and how to take a picture of it. Everything is started through run.spawn(), so
run.close() stops it.
"""

import glob
import json
import os
import re
import shutil
import subprocess
import time

SCREEN = (0, 0, 1280, 800)
TOP_BAR = 28


class HostError(RuntimeError):
    pass


def wait_for(cond, timeout, step=0.1):
    deadline = time.monotonic() + timeout
    while True:
        try:
            v = cond()
        except Exception:  # a tool that cannot answer yet
            v = None
        if v:
            return v
        if time.monotonic() >= deadline:
            return None
        time.sleep(step)


def start_xvfb(run):
    r, w = os.pipe()
    run.spawn(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"],
              pass_fds=[w], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    # The server writes the number and then a newline: closing the pipe between the two makes the
    # second write fail, and the server exits.
    got = b""
    while not got.endswith(b"\n"):
        chunk = os.read(r, 64)
        if not chunk:
            break
        got += chunk
    os.close(r)
    display = got.decode().strip()
    if not got.endswith(b"\n") or not display:
        raise HostError("Xvfb did not start")
    run.env["DISPLAY"] = ":" + display


class Host:
    name = ""
    tools = ()
    sni = True  # a StatusNotifierItem host; the tint2 tray is XEmbed
    screen = SCREEN

    def start(self, run):
        raise NotImplementedError

    def start_tray(self, run):
        raise NotImplementedError

    def stop_tray(self, run):
        proc = getattr(self, "tray", None)
        if proc is not None and proc.poll() is None:
            proc.terminate()
            proc.wait(timeout=5)
        self.tray = None
        if self.sni:
            import sni
            wait_for(lambda: not sni.name_has_owner(sni.WATCHER), 5)

    def tray_log(self, run):
        path = os.path.join(run.work, f"{self.name}.log")
        return open(path, "a", encoding="utf-8")

    def tray_output(self, run):
        try:
            with open(os.path.join(run.work, f"{self.name}.log"), encoding="utf-8", errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def app_env(self, run):
        return {}

    def icon_point(self, run):
        """Where the host draws the app's icon, in screen coordinates."""
        raise NotImplementedError

    def click(self, run, x, y, button=1):
        run.run("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def key(self, run, name):
        run.run("xdotool", "key", name)

    def focus(self, run):
        """The title of the window with the keyboard focus, for the log."""
        return run.run("xdotool", "getwindowfocus", "getwindowname").stdout.strip()

    def shoot(self, run, path):
        run.run("import", "-window", "root", path)
        return os.path.exists(path)


class Tint2(Host):
    """tint2's XEmbed system tray under Xvfb."""
    name = "tint2"
    tools = ("Xvfb", "tint2", "xdotool", "xprop")
    sni = False
    RC = """rounded = 0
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

    def start(self, run):
        start_xvfb(run)
        # tint2 waits for a window manager to announce the desktops; there is none.
        run.run("xprop", "-root", "-f", "_NET_NUMBER_OF_DESKTOPS", "32c", "-set", "_NET_NUMBER_OF_DESKTOPS", "1")
        run.run("xprop", "-root", "-f", "_NET_CURRENT_DESKTOP", "32c", "-set", "_NET_CURRENT_DESKTOP", "0")

    def start_tray(self, run):
        rc = os.path.join(run.work, "tint2rc")
        with open(rc, "w", encoding="utf-8") as f:
            f.write(self.RC)
        self.tray = run.spawn(["tint2", "-c", rc], stdout=self.tray_log(run), stderr=subprocess.STDOUT)
        shown = wait_for(lambda: run.run("xdotool", "search", "--onlyvisible", "--name", "^tint2$").returncode == 0
                         or self.tray.poll() is not None, run.timeout)
        if not shown or self.tray.poll() is not None:
            raise HostError(f"the tint2 panel did not appear (exit {self.tray.poll()}):\n{self.tray_output(run)}")


class XfcePanel(Host):
    """xfce4-panel with its status tray plugin (XEmbed and StatusNotifierItem) under Xvfb."""
    name = "xfce4panel"
    tools = ("Xvfb", "xfce4-panel", "xdotool")
    CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="dark-mode" type="bool" value="true"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="icon-size" type="uint" value="22"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
        <value type="int" value="2"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="separator">
      <property name="expand" type="bool" value="true"/>
      <property name="style" type="uint" value="0"/>
    </property>
    <property name="plugin-2" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
"""

    def start(self, run):
        start_xvfb(run)
        folder = os.path.join(run.work, "config", "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "xfce4-panel.xml"), "w", encoding="utf-8") as f:
            f.write(self.CONFIG)

    def panel_window(self, run):
        ids = run.run("xdotool", "search", "--onlyvisible", "--class", "xfce4-panel").stdout.split()
        for wid in ids:
            g = run.geometry(wid)
            if g and g[2] >= 600 and g[3] <= 64:
                return g
        return None

    def start_tray(self, run):
        # xfconfd comes by bus activation on the session bus.
        self.tray = run.spawn(["xfce4-panel", "--disable-wm-check"], stdout=self.tray_log(run),
                              stderr=subprocess.STDOUT)
        import sni
        up = wait_for(lambda: self.panel_window(run) and sni.name_has_owner(sni.WATCHER), run.timeout)
        if not up:
            raise HostError(f"xfce4-panel did not show its panel and tray (exit {self.tray.poll()}):\n"
                            f"{self.tray_output(run)}")

    def icon_point(self, run):
        # The tray is the panel's last plugin, behind an expanding separator: the icon is at its right end.
        x, y, w, h = self.panel_window(run)
        return x + w - h // 2 - 2, y + h // 2


class Sway(Host):
    """sway on its headless backend, with XWayland, and waybar's tray as the host."""
    name = "sway"
    tools = ("sway", "swaymsg", "waybar", "Xwayland", "grim", "unshare", "xprop", "wtype")
    CONFIG = """xwayland enable
output HEADLESS-1 resolution 1280x800 position 0 0
output * bg #2e3440 solid_color
default_border none
focus_follows_mouse no
seat seat0 fallback true
"""
    BAR = {
        "layer": "top", "position": "top", "height": TOP_BAR, "spacing": 4,
        "modules-left": [], "modules-center": [], "modules-right": ["tray"],
        "tray": {"icon-size": 22, "spacing": 6},
    }
    STYLE = "* { font-family: sans-serif; font-size: 12px; min-height: 0; }\n" \
            "window#waybar { background: #16161a; color: #eeeeee; }\n"

    def start(self, run):
        conf = os.path.join(run.work, "sway.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(self.CONFIG)
        runtime = run.env["XDG_RUNTIME_DIR"]
        run.env["SWAYSOCK"] = os.path.join(runtime, "sway-ipc.sock")
        env = dict(run.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
        env.pop("DISPLAY", None)
        argv = ["sway", "-c", conf]
        if os.getuid() == 0:
            # sway refuses to run as root; in a user namespace it runs as an ordinary user whose files
            # and sockets are still root's outside.
            argv = ["unshare", "--map-user=1000", "--map-group=1000"] + argv
        self.compositor = run.spawn(argv, env=env, stdout=self.tray_log(run), stderr=subprocess.STDOUT)
        ok = wait_for(lambda: run.run("swaymsg", "-t", "get_outputs").returncode == 0
                      or self.compositor.poll() is not None, run.timeout)
        if not ok or self.compositor.poll() is not None:
            raise HostError(f"sway did not start (exit {self.compositor.poll()}):\n{self.tray_output(run)}")
        sockets = [p for p in glob.glob(os.path.join(runtime, "wayland-*")) if not p.endswith(".lock")]
        if not sockets:
            raise HostError("sway made no Wayland socket")
        run.env["WAYLAND_DISPLAY"] = os.path.basename(sorted(sockets)[0])
        # XWayland's display is what sway gives the programs it starts.
        probe = os.path.join(run.work, "sway-display")
        # (sway splits its commands at ";" and ",": the shell line uses neither)
        run.run("swaymsg", "exec", f"printenv DISPLAY > {probe}.part && mv {probe}.part {probe}")
        display = wait_for(lambda: open(probe, encoding="utf-8").read().strip(), run.timeout)
        if not display:
            raise HostError(f"sway gave no XWayland display:\n{self.tray_output(run)}")
        run.env["DISPLAY"] = display
        out = json.loads(run.run("swaymsg", "-r", "-t", "get_outputs").stdout)
        r = out[0]["rect"]
        self.screen = (r["x"], r["y"], r["width"], r["height"])

    def start_tray(self, run):
        conf = os.path.join(run.work, "waybar.json")
        style = os.path.join(run.work, "waybar.css")
        with open(conf, "w", encoding="utf-8") as f:
            json.dump(self.BAR, f)
        with open(style, "w", encoding="utf-8") as f:
            f.write(self.STYLE)
        self.tray = run.spawn(["waybar", "-c", conf, "-s", style], stdout=self.tray_log(run),
                              stderr=subprocess.STDOUT)
        import sni
        up = wait_for(lambda: sni.name_has_owner(sni.WATCHER), run.timeout)
        if not up:
            raise HostError(f"waybar did not show its bar and tray (exit {self.tray.poll()}):\n"
                            f"{self.tray_output(run)}")

    def tree(self, run):
        return json.loads(run.run("swaymsg", "-r", "-t", "get_tree").stdout)

    def windows(self, run):
        """(node, floating) for every window of the tree."""
        found = []

        def visit(node, floating):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                found.append((node, floating))
            for child in node.get("nodes", []):
                visit(child, floating)
            for child in node.get("floating_nodes", []):
                visit(child, True)
        visit(self.tree(run), False)
        return found

    def asked_place(self, run, match):
        """The place (x, y) an XWayland window of the app asked for in its size hints, or None."""
        for node, _ in self.windows(run):
            if node.get("pid") == run.app.pid and node.get("window") and match(node):
                hints = run.run("xprop", "-id", str(node["window"]), "WM_NORMAL_HINTS").stdout
                m = re.search(r"(?:user|program) specified location: (-?\d+), (-?\d+)", hints)
                if m:
                    return int(m.group(1)), int(m.group(2))
        return None

    def icon_point(self, run):
        # The tray is the bar's only module, at its right end.
        return self.screen[2] - TOP_BAR // 2 - 2, TOP_BAR // 2

    def click(self, run, x, y, button=1):
        run.run("swaymsg", "seat", "seat0", "cursor", "set", str(x), str(y))
        run.run("swaymsg", "seat", "seat0", "cursor", "press", f"button{button}")
        run.run("swaymsg", "seat", "seat0", "cursor", "release", f"button{button}")

    def key(self, run, name):
        # A virtual keyboard of the compositor's (wtype): the key goes to the focused window. Each
        # run is a new keyboard with a keymap of its own, which XWayland takes a moment to apply: a
        # key before that is lost, so wtype waits first.
        run.run("wtype", "-s", "300", "-k", name)

    def focus(self, run):
        return [n.get("name") for n, _ in self.windows(run) if n.get("focused")]

    def shoot(self, run, path):
        run.run("grim", path)
        return os.path.exists(path)


class Gnome(Host):
    """GNOME Shell, headless on a virtual monitor, with the AppIndicator extension as the host."""
    name = "gnome"
    tools = ("gnome-shell", "gsettings", "gdbus", "Xwayland")
    APPINDICATOR = "ubuntu-appindicators@ubuntu.com"
    HELPER = "tessal-test@tessalvorn.invalid"
    HELPER_JS = """const Main = imports.ui.main;
class Extension {
    enable() {
        // The test drives the shell through Eval and takes screenshots of it.
        global.context.unsafe_mode = true;
        Main.overview.hide();
    }
    disable() {}
}
function init() { return new Extension(); }
"""

    def start(self, run):
        data = os.path.join(run.work, "data", "gnome-shell", "extensions", self.HELPER)
        os.makedirs(data)
        with open(os.path.join(data, "metadata.json"), "w", encoding="utf-8") as f:
            json.dump({"uuid": self.HELPER, "name": "Test access", "description": "Eval and screenshots",
                       "shell-version": ["43"]}, f)
        with open(os.path.join(data, "extension.js"), "w", encoding="utf-8") as f:
            f.write(self.HELPER_JS)
        run.env.pop("DISPLAY", None)
        for schema, key, value in (
                ("org.gnome.shell", "disable-user-extensions", "false"),
                ("org.gnome.shell", "enabled-extensions", f"['{self.HELPER}']"),
                ("org.gnome.desktop.interface", "enable-animations", "false"),
                ("org.gnome.shell", "welcome-dialog-last-shown-version", "'999'")):
            r = run.run("gsettings", "set", schema, key, value)
            if r.returncode != 0:
                raise HostError(f"gsettings set {schema} {key} failed: {r.stderr.strip()}")
        # The shell is the display; its tray, the AppIndicator extension, is switched on by start_tray().
        self.shell = run.spawn(["gnome-shell", "--headless", "--wayland", "--virtual-monitor", "1280x800"],
                               stdout=self.tray_log(run), stderr=subprocess.STDOUT)
        up = wait_for(lambda: self.shell.poll() is None
                      and self.eval(run, "Main.layoutManager._startingUp") == "false", 30)
        if not up:
            raise HostError(f"gnome-shell did not come up (exit {self.shell.poll()}):\n{self.tray_output(run)}")
        # The shell starts in the overview, which hides every window (the app's panel among them)
        # and takes every click; the helper's hide() comes before the start-up shows it.
        hidden = wait_for(lambda: self.eval(run, "Main.overview.hide(); Main.overview.visible") == "false"
                          and self.eval(run, "global.window_group.visible") == "true", 30, step=0.5)
        if not hidden:
            raise HostError("the shell's overview did not close")
        # The shell's virtual pointer, made now with a click on the empty desktop: the first press
        # of a new pointer device can go astray, and the checks' presses must not be that one.
        self.click(run, self.screen[2] // 2, self.screen[3] // 2)
        run.env["WAYLAND_DISPLAY"] = "wayland-0"
        # The shell starts XWayland on demand on a display of its own and names it to its children.
        for var in ("DISPLAY", "XAUTHORITY"):
            value = self.eval(run, f"imports.gi.GLib.getenv('{var}')")
            if value and value != "null":
                run.env[var] = json.loads(value)

    def start_tray(self, run):
        self.extension(run, "EnableExtension")
        import sni
        if not wait_for(lambda: sni.name_has_owner(sni.WATCHER), run.timeout):
            raise HostError(f"the AppIndicator extension started no watcher:\n{self.tray_output(run)}")

    def stop_tray(self, run):
        self.extension(run, "DisableExtension")
        import sni
        wait_for(lambda: not sni.name_has_owner(sni.WATCHER), 5)

    def extension(self, run, method):
        run.run("gdbus", "call", "--session", "--dest", "org.gnome.Shell", "--object-path", "/org/gnome/Shell",
                "--method", f"org.gnome.Shell.Extensions.{method}", self.APPINDICATOR)

    def eval(self, run, js):
        """The shell's answer to the script as text, or None when it refused or failed."""
        import sni
        from gi.repository import GLib
        try:
            # A shell drawing in software on a loaded machine can take seconds to answer.
            ok, out = sni.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell", "Eval",
                               GLib.Variant("(s)", (js,)), "(bs)", timeout_ms=15000)
        except GLib.Error:
            return None
        return out if ok else None

    INDICATOR_JS = """(() => {
    const found = [];
    const visit = a => {
        if (a.constructor && a.constructor.name.startsWith('AppIndicatorsIndicator') && a.visible) {
            const [x, y] = a.get_transformed_position();
            const [w, h] = a.get_transformed_size();
            const labels = [];
            const texts = b => { if (b instanceof imports.gi.Clutter.Text && b.visible) labels.push(b.text);
                                 b.get_children().forEach(texts); };
            texts(a);
            found.push({x, y, w, h, labels, id: a._indicator ? a._indicator.id : null});
        }
        a.get_children().forEach(visit);
    };
    visit(Main.panel);
    return JSON.stringify(found);
})()"""

    TOPBAR_JS = """(() => {
    const texts = [];
    const visit = a => { if (a.visible === false) return;
                         if (a instanceof imports.gi.Clutter.Text && a.text) texts.push(a.text);
                         a.get_children().forEach(visit); };
    visit(Main.panel);
    return JSON.stringify(texts);
})()"""

    def indicators(self, run):
        out = self.eval(run, self.INDICATOR_JS)
        return json.loads(json.loads(out)) if out else []

    def topbar_texts(self, run):
        out = self.eval(run, self.TOPBAR_JS)
        return json.loads(json.loads(out)) if out else None

    def icon_point(self, run):
        found = self.indicators(run)
        if not found:
            return None
        i = found[-1]
        return int(i["x"] + i["h"] // 2), int(i["y"] + i["h"] // 2)

    def pointer(self, run, x, y, button):
        """Moves the shell's pointer to (x, y), then, once the shell has caught up with it (the
        actor under the pointer is the one at that point, which the shell finds anew after a
        move, on its next frame), clicks button there (0: no click)."""
        js = f"""(() => {{
    if (!global._tessalPointer)
        global._tessalPointer = Clutter.get_default_backend().get_default_seat()
            .create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
    global._tessalPointer.notify_absolute_motion(GLib.get_monotonic_time(), {x}, {y});
    return 'ok';
}})()"""
        moved = self.eval(run, "const GLib = imports.gi.GLib; const Clutter = imports.gi.Clutter;" + js)
        if button <= 0 or moved is None:
            return moved
        # A press before that goes to what was under the pointer before the move.
        caught_up = f"""(() => {{
    const stage = global.stage;
    const seat = Clutter.get_default_backend().get_default_seat();
    const [px, py] = global.get_pointer();
    const under = stage.get_device_actor(seat.get_pointer(), null);
    return px === {x} && py === {y} && under !== null
        && under === stage.get_actor_at_pos(Clutter.PickMode.REACTIVE, {x}, {y});
}})()"""
        wait_for(lambda: self.eval(run, "const Clutter = imports.gi.Clutter;" + caught_up) == "true", 5)
        js = f"""(() => {{
    const d = global._tessalPointer;
    d.notify_button(GLib.get_monotonic_time(), {button}, Clutter.ButtonState.PRESSED);
    d.notify_button(GLib.get_monotonic_time(), {button}, Clutter.ButtonState.RELEASED);
    return 'ok';
}})()"""
        return self.eval(run, "const GLib = imports.gi.GLib; const Clutter = imports.gi.Clutter;" + js)

    def focus(self, run):
        return self.eval(run, "global.display.focus_window ? global.display.focus_window.title : 'none'")

    PID_AT_JS = """(() => {
    let a = global.stage.get_actor_at_pos(imports.gi.Clutter.PickMode.REACTIVE, X, Y);
    while (a && !(a instanceof imports.gi.Meta.WindowActor)) a = a.get_parent();
    return a ? a.meta_window.get_pid() : 0;
})()"""

    def pid_at(self, run, x, y):
        """The pid of the client whose window the shell finds at (x, y), 0 for the shell's own."""
        out = self.eval(run, self.PID_AT_JS.replace("X", str(int(x))).replace("Y", str(int(y))))
        return int(out) if out and out.isdigit() else None

    def click(self, run, x, y, button=1):
        # As a hand does: the pointer comes to the point, then presses.
        self.pointer(run, x - 1, y, 0)
        self.pointer(run, x, y, button)
        print(f"whole_app: gnome pointer now at {self.eval(run, 'global.get_pointer().slice(0, 2).join()')}",
              flush=True)

    def key(self, run, name):
        js = f"""const Clutter = imports.gi.Clutter; const GLib = imports.gi.GLib;
if (!global._tessalKeyboard)
    global._tessalKeyboard = Clutter.get_default_backend().get_default_seat()
        .create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
global._tessalKeyboard.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_{name}, Clutter.KeyState.PRESSED);
global._tessalKeyboard.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_{name}, Clutter.KeyState.RELEASED);
'ok'"""
        self.eval(run, js)

    def shoot(self, run, path):
        # An XWayland window shows in a picture once the stage has repainted.
        self.eval(run, "global.stage.queue_redraw(); 'ok'")
        time.sleep(0.3)
        import sni
        from gi.repository import GLib
        try:
            sni.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                     "Screenshot", GLib.Variant("(bbs)", (False, False, path)), "(bs)", timeout_ms=10000)
        except GLib.Error as e:
            print(f"whole_app: screenshot refused: {e.message}", flush=True)
            return False
        return os.path.exists(path)


class SwayNative(Sway):
    """sway and waybar as above, the app on Qt's native Wayland platform (no X server for it)."""
    name = "sway-wayland"

    def start(self, run):
        super().start(run)
        self.xwayland_display = run.env.pop("DISPLAY", None)

    def app_env(self, run):
        return {"QT_QPA_PLATFORM": "wayland"}


HOSTS = {h.name: h for h in (Tint2, XfcePanel, Sway, SwayNative, Gnome)}


def missing_tool(host):
    return next((t for t in host.tools if shutil.which(t) is None), None)
