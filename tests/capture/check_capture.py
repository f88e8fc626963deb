#!/usr/bin/env python3
"""Capture runs of the standalone program, as a script would drive them: on an X display of
its own (Xvfb), with a private HOME and working directory, real WAV files, real ffmpeg.

Usage: check_capture.py STANDALONE [--no-video]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

STANDALONE = os.path.abspath(sys.argv[1])
VIDEO = "--no-video" not in sys.argv
RATE = 48000
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    return condition


def read_wav(path):
    """(rate, channels, frames as lists of floats) of a PCM or float WAV."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    if tag == 0xFFFE:
        tag = struct.unpack("<H", data[data.find(b"fmt ") + 8 + 24:data.find(b"fmt ") + 8 + 26])[0]
    assert tag == 3 and bits == 32, "expected 32-bit float, got tag %d bits %d" % (tag, bits)
    values = struct.unpack("<%df" % (len(samples) // 4), samples)
    return rate, channels, [values[c::channels] for c in range(channels)]


def make_input(path, seconds, level_db=-20.0):
    """A modulated stereo tone as 32-bit float WAV (so an untouched output equals it bit for bit)."""
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=%d:duration=%g" % (RATE, seconds),
                    "-af", "volume=%gdB,aformat=channel_layouts=stereo" % (level_db + 3.0),
                    "-c:a", "pcm_f32le", path], check=True)


def run(work, *args, env=None):
    e = dict(os.environ)
    e.update(env or {})
    return subprocess.run([STANDALONE, *args], cwd=work, env=e, capture_output=True, text=True, timeout=900)


def use_private_home(base):
    """The programs this run starts get a HOME (and configuration folder) of their own under base."""
    home = os.path.join(base, "home")
    os.makedirs(os.path.join(home, ".config"))
    os.environ.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))


def ffprobe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                          "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", path],
                         capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def main():
    base = tempfile.mkdtemp(prefix="qel-capture-")
    try:
        use_private_home(base)
        work = os.path.join(base, "work")
        os.makedirs(work)
        make_input(os.path.join(work, "in.wav"), 10.0)
        _, _, source = read_wav(os.path.join(work, "in.wav"))
        length = len(source[0])

        # Default settings with --nolimiting: the output is the input, bit for bit, without the latency.
        r = run(work, "--capture", "--inputPath=in.wav", "--outputPath=plain.wav", "--nolimiting", "--novideo",
                "--measurementsPath=m.csv")
        check(r.returncode == 0, "plain run exited %d: %s" % (r.returncode, r.stderr))
        rate, channels, out = read_wav(os.path.join(work, "plain.wav"))
        check((rate, channels, len(out[0])) == (RATE, 2, length), "plain output format %r" % ((rate, channels, len(out[0])),))
        check(out == source, "plain output differs from the input")

        rows = open(os.path.join(work, "m.csv")).read().splitlines()
        pattern = re.compile(r"^-?\d+,\d+\.\d{6},\d+\.\d{6},\d+\.\d{6},\d+\.\d{6},\d+\.\d{6}$")
        check(all(pattern.match(line) for line in rows), "a CSV line does not match: %r" % next((l for l in rows if not pattern.match(l)), None))
        check([int(l.split(",")[0]) for l in rows] == list(range(len(rows))), "CSV rows are not numbered from 0")
        # One row per engine block (1 ms: 48 samples at 48 kHz) from the latency on.
        check(abs(len(rows) - length / 48) < 200, "CSV has %d rows for %d samples" % (len(rows), length))

        # The limiter the run switches on leaves this quiet file alone; loops repeat it.
        r = run(work, "--capture", "--inputPath=in.wav", "--outputPath=limited.wav", "--novideo", "--loop=2")
        check(r.returncode == 0, "limited run exited %d: %s" % (r.returncode, r.stderr))
        _, _, out = read_wav(os.path.join(work, "limited.wav"))
        check(len(out[0]) == 2 * length, "--loop=2 gave %d samples for %d" % (len(out[0]), length))
        check(max(abs(a - b) for a, b in zip(out[0], source[0] + source[0])) < 1e-6, "the limiter changed a quiet file")

        # A glide of the output gain from 2 s to 4 s, and a stop at 5 s that leaves the rest unprocessed.
        r = run(work, "--capture", "--inputPath=in.wav", "--outputPath=glide.wav", "--nolimiting", "--novideo",
                "--outputGainV2=-6,2,4", "--terminate=1,7")
        check(r.returncode == 0, "glide run exited %d: %s" % (r.returncode, r.stderr))
        _, _, out = read_wav(os.path.join(work, "glide.wav"))

        def gain_at(seconds):
            i0, i1 = int(seconds * RATE), int(seconds * RATE) + 2400
            num = sum(abs(x) for x in out[0][i0:i1])
            den = sum(abs(x) for x in source[0][i0:i1])
            return 20.0 * __import__("math").log10(num / den)

        check(abs(gain_at(1.0)) < 0.01, "gain before the glide %.3f dB" % gain_at(1.0))
        check(-5.0 < gain_at(2.9) < -1.0, "gain in the middle of the glide %.3f dB" % gain_at(2.9))
        check(abs(gain_at(5.0) + 6.0) < 0.05, "gain after the glide %.3f dB" % gain_at(5.0))
        check(abs(gain_at(8.0)) < 0.5, "audio after the stop was processed (%.3f dB)" % gain_at(8.0))
        steps = [abs(out[0][i + 1] - out[0][i]) for i in range(2 * RATE - 4800, 4 * RATE)]
        check(max(steps) < 0.02, "the glide stepped (largest step %.4f)" % max(steps))

        # Failures: a reason on standard error, exit code 1, no output file.
        make_input(os.path.join(work, "side44.wav"), 1.0)
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", os.path.join(work, "side44.wav"),
                        "-ar", "44100", "-c:a", "pcm_f32le", os.path.join(work, "side.wav")], check=True)
        open(os.path.join(work, "broken.wav"), "wb").write(b"RIFF\x10\x00\x00\x00WAVEjunk")
        cases = [
            (["--inputPath=missing.wav"], "Capture failed: cannot read missing.wav"),
            (["--inputPath=broken.wav"], "Capture failed: cannot read broken.wav"),
            (["--inputPath=in.wav", "--sidechainPath=side.wav"], "Capture main and sidechain files must have the same sample rate."),
            (["--inputPath=in.wav", "--sidechainPath=in.wav"], "sidechain input is not supported"),
            (["--inputPath=in.wav", "--captureView=nonsense"], "Unknown capture view: nonsense"),
            (["--inputPath=in.wav", "--captureView=leveling.sidechain"], "Capture view is unavailable: leveling.sidechain"),
            (["--inputPath=in.wav", "--capturePreset=No Such Preset"], "Capture preset not found: No Such Preset"),
            (["--inputPath=in.wav", "--captureName=../escape"], "Capture name may only hold"),
            (["--inputPath=in.wav", "--outputPath=no/such/folder/out.wav"], "Capture failed: cannot write"),
        ]
        for extra, message in cases:
            output = [a for a in extra if a.startswith("--outputPath=")]
            target = output[0].split("=", 1)[1] if output else "failed.wav"
            args = ["--capture", "--novideo"] + extra + ([] if output else ["--outputPath=failed.wav"])
            r = run(work, *args)
            check(r.returncode == 1, "%s exited %d" % (extra, r.returncode))
            check(message in r.stderr, "%s: stderr %r lacks %r" % (extra, r.stderr, message))
            check(len(r.stderr.strip().splitlines()) == 1, "%s: more than one line on stderr: %r" % (extra, r.stderr))
            check(not os.path.exists(os.path.join(work, target)), "%s left %s behind" % (extra, target))

        # Screenshot and video: the editor's view through the real encoder.
        temp_run = os.path.join(work, "videos")
        os.makedirs(temp_run)
        short = os.path.join(work, "short.wav")
        make_input(short, 2.0)
        args = ["--captureName=intro", "--inputPath=short.wav", "--outputPath=shot.wav", "--screenshot"]
        if not VIDEO:
            args.append("--novideo")
        r = run(work, *args, "--normal", "--720p", env={"QEL_TEMP_RUN": "videos"})
        check(r.returncode == 0, "video run exited %d: %s" % (r.returncode, r.stderr))
        png = os.path.join(work, "agents", "Tervane.png")
        if check(os.path.exists(png), "no agents/Tervane.png"):
            gallery = os.environ.get("TERVANE_GALLERY_DIR")
            if gallery:
                os.makedirs(gallery, exist_ok=True)
                shutil.copy(png, os.path.join(gallery, "capture-screenshot.png"))
            check_screenshot(png)
            # The "normal" picture is the window with its frame: the editor's 1024 x 576 plus the
            # frame's sides and the title bar round it, where the editor used to be squeezed into
            # a 1024 x 576 window.
            width, height, _ = rgb_pixels(png)
            check(1024 < width <= 1024 + 16 and 576 + 20 <= height <= 576 + 60,
                  "the screenshot %dx%d is not the editor's 1024x576 with the window's frame round it" % (width, height))
        if VIDEO:
            check_zoomed_frames(work, temp_run)
        # A capture view selects its page before the first frame: the selected tab's underline moves
        # from "Compression" to "Limiter".
        # The "presets" view opens the preset browser over the compression page: its panel covers a
        # large part of what the plain compression view shows there.
        positions = []
        shots = {}
        for view in ("compression", "limiter", "presets"):
            shutil.rmtree(os.path.join(work, "agents"), ignore_errors=True)
            r = run(work, "--capture", "--inputPath=short.wav", "--outputPath=view.wav", "--novideo", "--screenshot",
                    "--captureView=" + view)
            check(r.returncode == 0, "--captureView=%s exited %d: %s" % (view, r.returncode, r.stderr))
            if check(os.path.exists(png), "no screenshot for --captureView=%s" % view):
                shots[view] = rgb_pixels(png)
                shutil.copy(png, os.path.join(work, "view-%s.png" % view))
                if view != "presets":
                    positions.append(selected_tab_x(png))
                else:
                    gallery = os.environ.get("TERVANE_GALLERY_DIR")
                    if gallery:
                        os.makedirs(gallery, exist_ok=True)
                        shutil.copy(png, os.path.join(gallery, "capture-view-presets.png"))
        if len(positions) == 2:
            check(positions[1] > positions[0] + 60, "the Limiter tab is not selected (underline at %r)" % positions)
            # The page under the tabs is the Limiter page's own, not the Compression page's.
            compression, limiter = (os.path.join(work, "view-%s.png" % v) for v in ("compression", "limiter"))
            share = lower_page_difference(compression, limiter)
            print("lower third differing between the compression and limiter views: %.3f" % share, flush=True)
            check(share > 0.05, "the limiter view shows the compression page's contents (%.3f of the lower page differs)" % share)
            gallery = os.environ.get("TERVANE_GALLERY_DIR")
            if gallery:
                os.makedirs(gallery, exist_ok=True)
                shutil.copy(limiter, os.path.join(gallery, "capture-view-limiter.png"))
        if "compression" in shots and "presets" in shots:
            share = changed_share(shots["compression"], shots["presets"])
            check(share > 0.2, "the preset browser does not show: only %.3f of the pixels differ" % share)

        if VIDEO:
            for name, size in (("tmp.intro.mkv", None), ("tmp.intro-720p.mkv", ("1280", "720"))):
                path = os.path.join(temp_run, name)
                if not check(os.path.exists(path), "no video %s" % name):
                    continue
                info = ffprobe(path)
                check(info.get("codec_name") == "hevc", "%s codec %r" % (name, info.get("codec_name")))
                check(info.get("r_frame_rate") == "60/1", "%s rate %r" % (name, info.get("r_frame_rate")))
                frames = int(info.get("nb_read_frames", "0"))
                check(115 <= frames <= 130, "%s has %d frames for 2 s" % (name, frames))
                if size:
                    check((info.get("width"), info.get("height")) == size, "%s size %r" % (name, (info.get("width"), info.get("height"))))
    finally:
        shutil.rmtree(base, ignore_errors=True)

    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


def frame_at(video, seconds, png):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-ss", str(seconds), "-i", video, "-frames:v", "1", png], check=True)
    return rgb_pixels(png)


def black_share(pixels):
    """The share of pixels (every 5th) that are black: nothing of the editor or its background drawn there."""
    width, height, raw = pixels
    count = black = 0
    for i in range(0, len(raw) - 2, 15):
        count += 1
        if raw[i] + raw[i + 1] + raw[i + 2] < 20:
            black += 1
    return black / count if count else 1.0


def check_zoomed_frames(work, temp_run):
    """--autoPanZoom: a slider moved on the Compression page pulls the camera of every type, the
    "normal" one included, and a zoomed frame keeps the camera's view inside the editor."""
    r = run(work, "--captureName=zoom", "--inputPath=short.wav", "--outputPath=zoom.wav", "--normal", "--720p",
            "--autoPanZoom=1", "--dryWet=40,0.1,1.2", env={"QEL_TEMP_RUN": "videos"})
    if not check(r.returncode == 0, "zoomed run exited %d: %s" % (r.returncode, r.stderr)):
        return
    gallery = os.environ.get("TERVANE_GALLERY_DIR")
    plain = frame_at(os.path.join(temp_run, "tmp.intro.mkv"), 1.8, os.path.join(work, "plain-normal.png"))
    frames = {}
    for name, suffix in (("normal", ""), ("720p", "-720p")):
        png = os.path.join(work, "zoom-%s.png" % name)
        frames[name] = frame_at(os.path.join(temp_run, "tmp.zoom%s.mkv" % suffix), 1.8, png)
        share = black_share(frames[name])
        print("black share of the zoomed %s frame: %.3f" % (name, share), flush=True)
        check(share < 0.02, "the zoomed %s frame is %.0f %% black" % (name, share * 100))
        if gallery:
            os.makedirs(gallery, exist_ok=True)
            shutil.copy(png, os.path.join(gallery, "capture-zoomed-%s.png" % name))
    share = changed_share(plain, frames["normal"])
    print("share of the normal frame changed by the camera: %.3f" % share, flush=True)
    check(share > 0.3, "--autoPanZoom does not move the camera of the normal video (%.3f changed)" % share)


def rgb_pixels(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=width,height", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout.strip().split(",")
    width, height = int(out[0]), int(out[1])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    return width, height, raw


def lower_page_difference(first, second):
    """Share of pixels in the lower third of two screenshots of one size (where the pages keep their
    groups under the visualisation) that differ clearly between them."""
    w1, h1, a = rgb_pixels(first)
    w2, h2, b = rgb_pixels(second)
    if (w1, h1) != (w2, h2):
        return 1.0
    start = h1 * 2 // 3
    different = total = 0
    for y in range(start, h1, 2):
        for x in range(0, w1, 2):
            i = (y * w1 + x) * 3
            total += 1
            if abs(a[i] - b[i]) + abs(a[i + 1] - b[i + 1]) + abs(a[i + 2] - b[i + 2]) > 48:
                different += 1
    return different / total if total else 0.0


def changed_share(a, b):
    """The share of pixels (every 7th) whose colour differs by more than 48 between two same-sized shots."""
    (wa, ha, ra), (wb, hb, rb) = a, b
    if (wa, ha) != (wb, hb):
        return 1.0
    count = changed = 0
    for i in range(0, len(ra) - 2, 21):
        count += 1
        if abs(ra[i] - rb[i]) + abs(ra[i + 1] - rb[i + 1]) + abs(ra[i + 2] - rb[i + 2]) > 48:
            changed += 1
    return changed / count if count else 0.0


def selected_tab_x(path):
    """Mean x of the accent-blue pixels in the band of the main tab bar (left half, top 60 rows)."""
    width, height, raw = rgb_pixels(path)
    xs = []
    for y in range(min(60, height)):
        for x in range(width // 2):
            i = (y * width + x) * 3
            r, g, b = raw[i], raw[i + 1], raw[i + 2]
            if b > 150 and b > r + 60 and g > 100:
                xs.append(x)
    return sum(xs) / len(xs) if xs else -1


def check_screenshot(path):
    """Not blank, and the dark background (#1A1B1B) fills much of it."""
    probe = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                           capture_output=True, check=True).stdout
    pixels = [probe[i:i + 3] for i in range(0, len(probe), 3)]
    distinct = len(set(pixels[::7]))
    dark = sum(1 for p in pixels[::7] if abs(p[0] - 0x1A) <= 8 and abs(p[1] - 0x1B) <= 8 and abs(p[2] - 0x1B) <= 8)
    check(distinct > 20, "the screenshot is blank (%d colours)" % distinct)
    check(dark > len(pixels[::7]) // 10, "the screenshot lacks the dark background")


if __name__ == "__main__":
    sys.exit(main())
