#!/usr/bin/env python3
"""Capture runs of the standalone program that used to hang, overwrite their input or end with
exit code 0 after a failure: each on an X display of its own (Xvfb), with a private
HOME and working directory, real WAV files and the real ffmpeg.

Usage: check_capture_faults.py STANDALONE [SECTION...]
Sections: video (a recorded run with every kind of script step), paths (outputs onto inputs),
failures (errors that must give one line and exit code 1), novideo (no video file without video).
"""
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_capture import RATE, check, failures, ffprobe, make_input, read_wav, use_private_home  # noqa: E402  (the same helpers as the plain runs)

STANDALONE = os.path.abspath(sys.argv[1])
SECTIONS = sys.argv[2:] or ["video", "paths", "failures", "novideo"]


def cap_memory():
    """A run that would fill memory meets a limit of 8 GB of address space instead of the machine's.
    AddressSanitizer reserves terabytes of address space for its shadow memory and cannot start
    under any such limit: in that build the runs go without it."""
    if not os.environ.get("TERVANE_SANITIZED"):
        resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))


def run(work, *args, env=None, timeout=120, limit_memory=False):
    """The program's result, or None when it had not ended after `timeout` seconds (then killed)."""
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.Popen([STANDALONE, *args], cwd=work, env=e, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, start_new_session=True, preexec_fn=cap_memory if limit_memory else None)
    try:
        out, err = p.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(p.pid, 9)
        p.communicate()
        return None
    return subprocess.CompletedProcess(p.args, p.returncode, out, err)


def section_video(work):
    """A recorded run whose script changes a float, two ints and two bools over time, loads the
    file into the player, optimises and exports it: it ends, and every output reads back."""
    make_input(os.path.join(work, "five.wav"), 5.0)
    os.makedirs(os.path.join(work, "videos"))
    started = time.monotonic()
    r = run(work, "--captureName=scripted", "--inputPath=five.wav", "--outputPath=out.wav",
            "--measurementsPath=m.csv", "--exportPath=exported.wav",
            "--outputGainV2=-3,1,2", "--rasterType=1,2", "--dynamicsType=2,1",
            "--showStats=1,1.5", "--histogramHold=1,2.5",
            "--load=1,1", "--optimize=1,1.5", "--export=1,2",
            env={"QEL_TEMP_RUN": "videos"}, timeout=300)
    seconds = time.monotonic() - started
    if not check(r is not None, "the recorded run with script steps did not end within 300 s (deadlock)"):
        return
    print("recorded run took %.1f s" % seconds, flush=True)
    check(r.returncode == 0, "recorded run exited %d: %s" % (r.returncode, r.stderr))
    rate, channels, out = read_wav(os.path.join(work, "out.wav"))
    check((rate, channels, len(out[0])) == (RATE, 2, 5 * RATE), "output format %r" % ((rate, channels, len(out[0])),))
    exported = os.path.join(work, "exported.wav")
    if check(os.path.exists(exported), "no exported file"):
        rate, channels, exp = read_wav(exported)
        check((rate, channels, len(exp[0])) == (RATE, 2, 5 * RATE), "export format %r" % ((rate, channels, len(exp[0])),))
        _, _, source = read_wav(os.path.join(work, "five.wav"))
        check(max(abs(x) for x in exp[0]) > 0.25 * max(abs(x) for x in source[0]), "the export is silent")
    rows = open(os.path.join(work, "m.csv")).read().splitlines() if os.path.exists(os.path.join(work, "m.csv")) else []
    check(len(rows) > 0, "no measurement rows")
    video = os.path.join(work, "videos", "tmp.scripted.mkv")
    if check(os.path.exists(video), "no video"):
        info = ffprobe(video)
        frames = int(info.get("nb_read_frames", "0"))
        check(info.get("codec_name") == "hevc", "video codec %r" % info.get("codec_name"))
        # The "normal" video shows the window with its frame round the editor at its full 1024 x 576.
        width, height = int(info.get("width", "0")), int(info.get("height", "0"))
        check(1024 < width <= 1024 + 16 and 576 + 20 <= height <= 576 + 60,
              "the normal video is %dx%d, not the editor's 1024x576 with the window's frame round it" % (width, height))
        # The run's 5 s, and the offline passes of the optimisation and the export it records too.
        check(290 <= frames <= 3 * 310, "the video has %d frames for a run of 5 s" % frames)


def section_paths(work):
    """An output (audio, measurements, export) that is an input is refused; the input survives."""
    make_input(os.path.join(work, "in.wav"), 2.0)
    original = open(os.path.join(work, "in.wav"), "rb").read()
    os.symlink("in.wav", os.path.join(work, "link.wav"))
    cases = [
        (["--outputPath=in.wav"], "in.wav"),
        (["--outputPath=./in.wav"], "in.wav"),
        (["--outputPath=link.wav"], "link.wav"),
        (["--outputPath=out.wav", "--measurementsPath=in.wav"], "in.wav"),
        (["--outputPath=out.wav", "--exportPath=in.wav", "--load=1", "--export=1,0.5"], "in.wav"),
    ]
    for extra, named in cases:
        r = run(work, "--capture", "--novideo", "--inputPath=in.wav", *extra)
        if not check(r is not None, "%s did not end" % extra):
            continue
        check(r.returncode == 1, "%s exited %d" % (extra, r.returncode))
        lines = r.stderr.strip().splitlines()
        check(len(lines) == 1 and "input" in lines[0] and named in lines[0],
              "%s: stderr %r is not one line naming the input" % (extra, r.stderr))
        check(open(os.path.join(work, "in.wav"), "rb").read() == original, "%s changed the input" % extra)
        if os.path.exists(os.path.join(work, "out.wav")):
            os.remove(os.path.join(work, "out.wav"))


def section_failures(work):
    """Failures of a capture run: one line on standard error and exit code 1, quickly."""
    make_input(os.path.join(work, "in.wav"), 2.0)
    cases = [
        (["--load=1", "--export=1,0.5", "--exportPath=no/such/folder/x.wav"], "no/such/folder"),
        (["--export=1,0.5", "--exportPath=x.wav"], "No audio file loaded"),
        (["--measurementsPath=no/such/folder/m.csv"], "no/such/folder/m.csv"),
        (["--loop=0"], "--loop"),
        (["--loop=-5"], "--loop"),
        (["--loop=1e30"], "--loop"),
        (["--loop=nan"], "--loop"),
        (["--loop=2147483647"], "--loop"),
        (["--loop=20000"], "MB available"),
    ]
    for extra, message in cases:
        for stale in ("out.wav", "x.wav"):
            if os.path.exists(os.path.join(work, stale)):
                os.remove(os.path.join(work, stale))
        r = run(work, "--capture", "--novideo", "--inputPath=in.wav", "--outputPath=out.wav", *extra, timeout=60,
                limit_memory=any(a.startswith("--loop=") for a in extra))
        if not check(r is not None, "%s did not end within 60 s" % extra):
            continue
        check(r.returncode == 1, "%s exited %d (stderr %r)" % (extra, r.returncode, r.stderr))
        lines = r.stderr.strip().splitlines()
        check(len(lines) == 1 and message in lines[0], "%s: stderr %r is not one line with %r" % (extra, r.stderr, message))
        check(not os.path.exists(os.path.join(work, "x.wav")), "%s wrote x.wav" % extra)


def section_novideo(work):
    """--novideo with --screenshot: the screenshot, and no video file."""
    make_input(os.path.join(work, "in.wav"), 1.0)
    os.makedirs(os.path.join(work, "videos"))
    r = run(work, "--capture", "--novideo", "--screenshot", "--inputPath=in.wav", "--outputPath=out.wav",
            env={"QEL_TEMP_RUN": "videos"})
    if not check(r is not None, "--novideo --screenshot did not end"):
        return
    check(r.returncode == 0, "--novideo --screenshot exited %d: %s" % (r.returncode, r.stderr))
    check(os.path.exists(os.path.join(work, "agents", "Tervane.png")), "no screenshot")
    made = [n for n in os.listdir(os.path.join(work, "videos")) if n.endswith(".mkv")]
    check(made == [], "--novideo wrote video files %r" % made)


def main():
    base = tempfile.mkdtemp(prefix="qel-capture-faults-")
    try:
        use_private_home(base)
        for name in SECTIONS:
            work = os.path.join(base, name)
            os.makedirs(work)
            print("== %s" % name, flush=True)
            globals()["section_" + name](work)
    finally:
        shutil.rmtree(base, ignore_errors=True)

    print("%d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
