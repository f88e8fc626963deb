#!/usr/bin/env python3
"""The standalone's window as a user meets it, driven with xdotool on the X display of the run
(Xvfb, no window manager) with a private HOME: a UI-scale change on the Settings page and a
dark-mode switch, each seen in screenshots of the whole screen (window chrome included), written
to the gallery folder.

Usage: check_gui.py STANDALONE GALLERY_DIR
The positions below are those of the window at 100 % UI scale, relative to its top-left corner
(JUCE's own title bar and the standalone's notice bar included)."""
import os
import re
import subprocess
import sys
import tempfile
import time

STANDALONE = os.path.abspath(sys.argv[1])
GALLERY = os.path.abspath(sys.argv[2])
os.makedirs(GALLERY, exist_ok=True)
failures = []

SETTINGS_TAB = (352, 74)
COMPRESSION_TAB = (40, 74)
OPTIONS_BUTTON = (36, 15)
UI_SCALE_BOX = (838, 471)
UI_SCALE_120_ITEM = (848, 367)   # "120% UI Scaling" in the list that opens above the box
UI_SCALE_100_ITEM = (848, 315)
DARK_MODE_TOGGLE = (627, 73)


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def main_window():
    for _ in range(60):
        for wid in xdotool("search", "--onlyvisible", "--name", "QEL Tervane").split():
            shell = xdotool("getwindowgeometry", "--shell", wid)
            values = dict(re.findall(r"(\w+)=(\d+)", shell))
            if int(values.get("WIDTH", 0)) > 100:
                return wid, {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}
        time.sleep(0.5)
    return None, None


def geometry(wid):
    values = dict(re.findall(r"(\w+)=(\d+)", xdotool("getwindowgeometry", "--shell", wid)))
    return {k: int(v) for k, v in values.items() if k in ("X", "Y", "WIDTH", "HEIGHT")}


def click(g, point):
    xdotool("mousemove", g["X"] + point[0], g["Y"] + point[1])
    time.sleep(0.2)
    xdotool("click", 1)
    time.sleep(0.2)


def wait_for(condition, seconds=8.0):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.25)
    return condition()


def pick_scale(wid, box, item, done):
    """Opens the UI-scale list and picks an item until the window shows the change (a loaded
    machine can take a while to open a menu)."""
    for _ in range(3):
        g = geometry(wid)
        click(g, box)
        time.sleep(5)
        click(g, item)
        if wait_for(lambda: done(geometry(wid)), 15.0):
            time.sleep(1)
            return True
        xdotool("key", "Escape")
        time.sleep(1)
    return False


def grab(name):
    path = os.path.join(GALLERY, name)
    subprocess.run(["import", "-window", "root", path], check=True)
    return path


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                          "-crop", "1x1+%d+%d" % (x, y), "info:"], capture_output=True, text=True).stdout
    return tuple(int(v) for v in out.strip().split(","))


def count_white(path, x, y, w, h):
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-fill", "black", "+opaque", "white",
                          "-fill", "white", "-opaque", "white", "-format", "%[fx:int(mean*w*h+0.5)]", "info:"],
                         capture_output=True, text=True).stdout
    return int(out.strip())


def mean_grey(path, x, y, w, h):
    out = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-colorspace", "Gray",
                          "-format", "%[fx:int(255*mean)]", "info:"], capture_output=True, text=True).stdout
    return int(out.strip())


with tempfile.TemporaryDirectory() as work:
    env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "home", ".config"))
    os.makedirs(env["HOME"])
    log = open(os.path.join(work, "app.log"), "w")
    app = subprocess.Popen([STANDALONE], env=env, cwd=work, stdout=log, stderr=subprocess.STDOUT)
    try:
        wid, g = main_window()
        if not check(wid is not None, "the main window did not appear"):
            sys.exit(1)
        time.sleep(3)

        # UI scale: "120% UI Scaling" picked on the Settings page; the window takes the scaled
        # size at once, so the editor's right and bottom edges stay inside it.
        click(g, SETTINGS_TAB)
        time.sleep(1)
        before = geometry(wid)
        shot = grab("standalone-ui-scale-100.png")
        pick_scale(wid, UI_SCALE_BOX, UI_SCALE_120_ITEM, lambda now: now["WIDTH"] != before["WIDTH"])
        after = geometry(wid)
        shot = grab("standalone-ui-scale-120.png")
        print("window before", before, "after", after, flush=True)
        check(abs(after["WIDTH"] - round(before["WIDTH"] * 1.2)) <= 4,
              "the window is %d wide after the change to 120 %%, not about %d" % (after["WIDTH"], round(before["WIDTH"] * 1.2)))
        check(abs(after["HEIGHT"] - round(before["HEIGHT"] * 1.2)) <= 4,
              "the window is %d high after the change to 120 %%, not about %d" % (after["HEIGHT"], round(before["HEIGHT"] * 1.2)))

        # Back to 100 % for the rest (the list opens at the same place, now scaled).
        scaled = lambda p: (round(p[0] * 1.2), round(p[1] * 1.2))
        pick_scale(wid, scaled(UI_SCALE_BOX), scaled(UI_SCALE_100_ITEM), lambda now: now["WIDTH"] == before["WIDTH"])
        g = geometry(wid)
        check(abs(g["WIDTH"] - before["WIDTH"]) <= 4, "back at 100 %% the window is %d wide, not %d" % (g["WIDTH"], before["WIDTH"]))

        # Dark mode off and on again: the title bar (JUCE's own, drawn with the theme's colours)
        # and the border follow at once, without a resize.
        g = geometry(wid)
        click(g, COMPRESSION_TAB)
        time.sleep(1)
        title = (g["X"] + 200, g["Y"] + 8, 200, 10)
        border = (g["X"] + 1, g["Y"] + 200, 2, 100)
        dark = grab("standalone-dark.png")
        t_dark = mean_grey(dark, *title)
        # The page turns light at once; the title bar must follow without a resize.
        page_area = (g["X"] + 500, g["Y"] + 95, 100, 8)
        click(g, DARK_MODE_TOGGLE)
        wait_for(lambda: mean_grey(grab("standalone-light-after-switch.png"), *page_area) > 150, 10.0)
        time.sleep(1)
        light = grab("standalone-light-after-switch.png")
        click(g, DARK_MODE_TOGGLE)
        wait_for(lambda: mean_grey(grab("standalone-dark-after-switch.png"), *page_area) < 100, 10.0)
        time.sleep(1)
        dark_again = grab("standalone-dark-after-switch.png")
        t_light, t_again = (mean_grey(p, *title) for p in (light, dark_again))
        b_dark, b_light = (mean_grey(p, *border) for p in (dark, light))
        print("title bar grey: dark %d, light %d, dark again %d; border: dark %d, light %d"
              % (t_dark, t_light, t_again, b_dark, b_light), flush=True)
        check(t_light > t_dark + 60, "the title bar kept the dark palette after the switch to light")
        check(abs(t_again - t_dark) <= 12, "the title bar did not return to the dark palette")
        check(b_light > b_dark + 60, "the border kept the dark palette after the switch to light")

        # The "Options" menu, a window of its own: no white frame around its rounded body.
        g = geometry(wid)
        click(g, OPTIONS_BUTTON)
        time.sleep(2)
        menu = grab("standalone-options-menu.png")
        white = count_white(menu, g["X"], g["Y"] + 24, 320, 200)
        print("white pixels around the options menu:", white, flush=True)
        check(white < 40, "the options menu shows %d white pixels (its margin is unpainted)" % white)
        xdotool("key", "Escape")
        time.sleep(1)
    finally:
        if app.poll() is not None:
            check(False, "the program ended by itself with %d: %s" % (app.returncode, open(os.path.join(work, "app.log")).read()[-2000:]))
        app.terminate()
        try:
            app.wait(20)
        except subprocess.TimeoutExpired:
            app.kill()

if failures:
    print("%d check(s) failed" % len(failures))
    sys.exit(1)
print("standalone gui: ok")
