#!/usr/bin/env python3
"""The VST3 plug-in in a real third-party host: Debian's Ardour 7, headless.

Builds a session with ardour-lua on Ardour's dummy backend at 48 kHz (a stereo track playing 20 s
of noise, the plug-in inserted), exports it with ardour-export and checks:
  - the latency Ardour reports for the plug-in (and that it is the one the plug-in reports to a
    JUCE host for the same rate and block size);
  - the export at the plug-in's defaults equals the track's audio bit for bit, the latency
    compensated by Ardour (and the rig itself: without the plug-in it does too);
  - "Output gain" set to -6 dB through the host lowers the export by exactly 6 dB, and the value
    is still there when the session is opened again;
  - repeated exports all end normally, without a crash or a heap error, each equal to the input.

Usage: check_ardour_export.py BUNDLE --vst3-host PATH [--exports N] [--asan LIBASAN]
(vst3-host, the JUCE host of the tools, tells the normalised value of "-6 dB" and the latency a
JUCE host reads.)
Exits 77 (skipped) when Ardour is not installed.

Ardour 7.3's AVX-512 mixing routine (x86_avx512f_mix_buffers_no_gain in libardour) adds 8 or 4
samples at a time at 32- or 16-byte aligned pointers without checking how many are left, so a
short tail is written up to 7 samples past its buffer. Its export mixes such tails where a delay
line wraps (PortExportChannel::read) and corrupts the heap at random: 4 of 30 exports of this
session without the plug-in abort ("double free or corruption", "munmap_chunk(): invalid
pointer", "free(): invalid next size"), as many as with it, and none of 30 with the AVX-512
routines off. The check therefore runs Ardour with its AVX-512 routines off (ARDOUR_FPU_FLAGS,
Ardour's own override of the CPU features it uses) on CPUs that have them, so that what it
checks is the plug-in.

Ardour 7.3 also deadlocks now and then when an export starts, before any audio is processed (the
main thread waits in Session::start_audio_export for the butler, which waits for a lock in
butler_transport_work; about one export in fifty here, with or without the plug-in). An export that
shows no progress within EXPORT_START_TIMEOUT is stopped and started once more, and the check says
so; an export that hangs after it started processing, or twice, fails the check.
"""

import argparse
import array
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
ARDOUR_LIB = "/usr/lib/ardour7"
SCANNER = os.path.join (ARDOUR_LIB, "ardour-vst3-scanner")
HERE = os.path.dirname (os.path.abspath (__file__))
SESSION_NAME = "tervane"
RATE = 48000
BLOCK = 1024            # the dummy backend's period
OUTPUT_GAIN_DB = -6.0
EXPORT_START_TIMEOUT = 90
HEAP_ERRORS = re.compile (r"double free|corruption|munmap_chunk|free\(\): invalid|malloc\(\)|AddressSanitizer|runtime error")

failures = []


def ardour_fpu_flags():
    """The CPU features for Ardour without AVX-512 (PBD::FPU's flags: flush-to-zero 0x1,
    denormals-are-zero 0x2, SSE 0x4, SSE2 0x8, AVX 0x10, FMA 0x40, AVX-512F 0x80), or None when
    the CPU has no AVX-512 and Ardour's own choice is safe."""
    try:
        with open ("/proc/cpuinfo") as f:
            line = next ((l for l in f if l.startswith ("flags")), "")
    except OSError:
        return None
    cpu = set (line.split (":", 1)[-1].split())
    if "avx512f" not in cpu:
        return None
    flags = 0x1 | 0x2
    for name, bit in (("sse", 0x4), ("sse2", 0x8), ("avx", 0x10)):
        if name in cpu:
            flags |= bit
    if "avx" in cpu and "fma" in cpu:
        flags |= 0x40
    return flags


def check (condition, message):
    print (("ok    " if condition else "FAIL  ") + message, flush = True)
    if not condition:
        failures.append (message)
    return condition


def read_float_wav (path):
    """Channels of a 32-bit float WAV (or RF64) file, as arrays of floats."""
    with open (path, "rb") as f:
        data = f.read()
    if data[0:4] not in (b"RIFF", b"RF64") or data[8:12] != b"WAVE":
        raise ValueError (path + ": not a WAV file")
    pos, fmt, payload = 12, None, None
    while pos + 8 <= len (data):
        tag, size = data[pos:pos + 4], struct.unpack ("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size] if size != 0xFFFFFFFF else data[pos + 8:]
        if tag == b"fmt ":
            fmt = struct.unpack ("<HHIIHH", body[:16])
        elif tag == b"data":
            payload = body
        pos += 8 + size + (size & 1)
        if size == 0xFFFFFFFF:
            break
    if fmt is None or payload is None:
        raise ValueError (path + ": no fmt or data chunk")
    format_tag, channels, _, _, _, bits = fmt
    if bits != 32 or format_tag not in (3, 0xFFFE):
        raise ValueError (path + ": not 32-bit float (format %d, %d bits)" % (format_tag, bits))
    samples = array.array ("f")
    samples.frombytes (payload[:len (payload) // 4 * 4])
    return [samples[c::channels] for c in range (channels)]


def rms_db (values):
    total = math.fsum (v * v for v in values)
    return 10.0 * math.log10 (total / max (1, len (values))) if total > 0 else -math.inf


class Rig:
    def __init__ (self, work, bundle, asan):
        self.work = work
        self.home = os.path.join (work, "home")
        self.session = os.path.join (work, "session")
        self.asan = asan
        os.makedirs (os.path.join (self.home, ".vst3"))
        os.symlink (bundle, os.path.join (self.home, ".vst3", os.path.basename (bundle.rstrip ("/"))))
        self.env = dict (os.environ, HOME = self.home,
                         XDG_CONFIG_HOME = os.path.join (self.home, ".config"),
                         XDG_CACHE_HOME = os.path.join (self.home, ".cache"),
                         XDG_DATA_HOME = os.path.join (self.home, ".local", "share"))
        self.env.pop ("DISPLAY", None)
        fpu = ardour_fpu_flags()
        if fpu is not None:
            self.env["ARDOUR_FPU_FLAGS"] = str (fpu)
        if asan:
            self.env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1"
            self.env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"

    def run (self, command, extra = None, timeout = 300, preload = False):
        env = dict (self.env, **(extra or {}))
        if preload and self.asan:
            # The sanitizer runtime comes first; the libraries whose constructors would start it
            # while holding a libintl lock load it themselves (see prepare_asan).
            env["LD_PRELOAD"] = self.asan
            env["LD_LIBRARY_PATH"] = os.path.join (self.work, "asan-libs") + ":" + env.get ("LD_LIBRARY_PATH", "")
        return subprocess.run (command, env = env, capture_output = True, text = True, errors = "replace", timeout = timeout)

    def prepare_asan (self):
        """ASan started lazily by the first allocation deadlocks when that allocation happens inside
        a libc locale lock taken by a library constructor (bindtextdomain() in libgpg-error and
        GnuTLS, newlocale() in p11-kit), which runs before the preloaded runtime's own
        constructor. Copies of those libraries that need the runtime make the loader start it
        first."""
        libs = os.path.join (self.work, "asan-libs")
        os.makedirs (libs)
        listing = ""
        for program in (os.path.join (ARDOUR_LIB, "utils", "ardour7-export"), SCANNER):
            listing += subprocess.run (["ldd", program], capture_output = True, text = True,
                                       env = dict (os.environ, LD_LIBRARY_PATH = ARDOUR_LIB)).stdout
        for name in ("libgpg-error.so.0", "libgnutls.so.30", "libp11-kit.so.0"):
            match = re.search (re.escape (name) + r" => (\S+)", listing)
            if match:
                copy = os.path.join (libs, name)
                shutil.copy (match.group (1), copy)
                subprocess.run (["patchelf", "--add-needed", self.asan, copy], check = True)

    def lua (self, script, **variables):
        result = self.run (["ardour7-lua", os.path.join (HERE, script)], dict (variables), preload = True)
        if result.returncode != 0 or "Error:" in result.stdout:
            print (result.stdout[-3000:] + result.stderr[-3000:])
        return result

    def export (self, snapshot, output):
        """Runs one export; (result, seconds, restarted). An export stuck before it processed
        anything (Ardour's own deadlock at the start, see above) is started once more."""
        for attempt in range (2):
            started = time.monotonic()
            timeout = EXPORT_START_TIMEOUT * (4 if self.asan else 1)
            try:
                result = self.run (["ardour7-export", "-b", "float", "-o", output, self.session, snapshot], timeout = timeout, preload = True)
                return result, time.monotonic() - started, attempt > 0
            except subprocess.TimeoutExpired as stuck:
                shown = (stuck.stdout or b"")
                shown = shown.decode (errors = "replace") if isinstance (shown, bytes) else shown
                if "Exporting Audio" in shown or attempt > 0:
                    raise
                print ("      Ardour did not start the export within %d s (its deadlock at the start); starting it again" % timeout)
        raise AssertionError ("unreachable")


def make_session_range (session_file):
    """Turns the one range marker of the session into its session range."""
    with open (session_file) as f:
        text = f.read()
    text, count = re.subn (r'name="[^"]*"( start="[^"]*" end="[^"]*") flags="IsRangeMarker"', r'name="session"\1 flags="IsSessionRange"', text, count = 1)
    with open (session_file, "w") as f:
        f.write (text)
    return count == 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument ("bundle")
    parser.add_argument ("--vst3-host", required = True)
    parser.add_argument ("--exports", type = int, default = int (os.environ.get ("TERVANE_ARDOUR_EXPORTS", "20")))
    parser.add_argument ("--asan", help = "the sanitizer runtime to preload (for a sanitizer build of the plug-in)")
    args = parser.parse_args()

    if shutil.which ("ardour7-lua") is None or shutil.which ("ardour7-export") is None or not os.path.exists (SCANNER):
        print ("SKIP: Debian's ardour package (ardour7-lua, ardour7-export) is not installed")
        return SKIP
    if args.asan and shutil.which ("patchelf") is None:
        print ("SKIP: patchelf is needed to run Ardour with the sanitizer runtime")
        return SKIP

    # The bundle folder, also when given a file inside it.
    bundle = os.path.realpath (args.bundle)
    while not bundle.endswith (".vst3") and os.path.dirname (bundle) != bundle:
        bundle = os.path.dirname (bundle)
    work = tempfile.mkdtemp (prefix = "tervane-ardour-")
    try:
        rig = Rig (work, bundle, args.asan)
        if args.asan:
            rig.prepare_asan()

        # Ardour finds VST3 plug-ins through its scanner's cache.
        scan = rig.run ([SCANNER, "-f", "-q", os.path.join (rig.home, ".vst3", os.path.basename (bundle))],
                        { "LD_LIBRARY_PATH": ARDOUR_LIB }, preload = True)
        if not check (scan.returncode == 0, "Ardour's VST3 scanner indexes the bundle"):
            print (scan.stdout + scan.stderr)
            return 1

        # The value a host stores for "-6 dB", as the plug-in itself converts the text.
        converted = rig.run ([args.vst3_host, "value-for-text", bundle, "Output gain", "%g dB" % OUTPUT_GAIN_DB], preload = True)
        match = re.match (r"^(\S+) (\S+)", converted.stdout)
        if not check (match is not None and abs (float (match.group (2)) - OUTPUT_GAIN_DB) < 1.0e-9,
                      '"Output gain" %g dB is a normalised %s' % (OUTPUT_GAIN_DB, match.group (1) if match else converted.stdout + converted.stderr)):
            return 1
        gain_value = float (match.group (1))

        built = rig.lua ("build_session.lua", TERVANE_SESSION_DIR = rig.session, TERVANE_SESSION_NAME = SESSION_NAME,
                         TERVANE_OUTPUT_GAIN = repr (gain_value))
        if not check (built.returncode == 0 and "session built" in built.stdout, "ardour-lua builds the session"):
            return 1
        for snapshot in (SESSION_NAME, "gain", "noplug"):
            check (make_session_range (os.path.join (rig.session, snapshot + ".ardour")), "session range of snapshot " + snapshot)

        sources = sorted (os.path.join (root, f) for root, _, files in os.walk (os.path.join (rig.session, "interchange"))
                          for f in files if f.endswith (".wav"))
        check (len (sources) == 2, "the bounced noise is two mono files: " + ", ".join (os.path.basename (s) for s in sources))
        source = [read_float_wav (s)[0] for s in sources]
        check (all (len (c) == 20 * RATE for c in source), "20 s of noise at 48 kHz")

        # What the host reports.
        report = rig.lua ("inspect_session.lua", TERVANE_SESSION_DIR = rig.session, TERVANE_SNAPSHOT = SESSION_NAME)
        facts = dict (line.split (" ", 1) for line in report.stdout.splitlines() if re.match (r"^(plugin|latency|track_latency|parameters|output_gain) ", line))
        check (facts.get ("plugin") == "QEL Tervane", "Ardour loads the plug-in: " + facts.get ("plugin", "none"))
        latency = int (facts.get ("latency", "-1"))
        check (latency > 0, "Ardour reports the plug-in's latency: %d samples" % latency)
        check (facts.get ("track_latency") == str (latency), "the track's latency is the plug-in's: " + facts.get ("track_latency", "?"))
        check (int (facts.get ("parameters", "0")) > 100, "Ardour sees the plug-in's parameters: " + facts.get ("parameters", "0"))
        info = rig.run ([args.vst3_host, "info", bundle, str (RATE), str (BLOCK)], preload = True)
        match = re.search (r'"latency":\s*(\d+)', info.stdout)
        check (match is not None and int (match.group (1)) == latency,
               "the latency a JUCE host reads for 48 kHz, %d-sample blocks is the same: %s" % (BLOCK, match.group (1) if match else info.stdout[-500:]))

        restarts = []

        def export_matches (snapshot, label, expected):
            output = os.path.join (work, snapshot + ".wav")
            if os.path.exists (output):
                os.remove (output)
            try:
                result, seconds, restarted = rig.export (snapshot, output)
            except subprocess.TimeoutExpired:
                print ("      the export hung")
                return False, 0.0, None
            if restarted:
                restarts.append (snapshot)
            log = result.stdout + result.stderr
            ended = result.returncode == 0 and not HEAP_ERRORS.search (log) and os.path.exists (output)
            if not ended:
                print (log[-4000:])
                return False, seconds, None
            channels = read_float_wav (output)
            return expected (channels), seconds, channels

        def equals_input (channels):
            if len (channels) == 2 and all (channels[c].tobytes() == source[c].tobytes() for c in range (2)):
                return True
            # Say how it differs.
            for c in range (min (2, len (channels))):
                a, b = channels[c], source[c]
                diffs = [i for i in range (min (len (a), len (b))) if a[i] != b[i]]
                print ("      channel %d: %d samples (input %d), %d differ%s" % (c, len (a), len (b), len (diffs),
                       ", first at %d, last at %d, largest difference %.3g" % (diffs[0], diffs[-1], max (abs (a[i] - b[i]) for i in diffs)) if diffs else ""))
            return False

        ok, _, _ = export_matches ("noplug", "rig", equals_input)
        check (ok, "without the plug-in the export equals the track's audio (the rig)")

        ok, seconds, _ = export_matches (SESSION_NAME, "defaults", equals_input)
        check (ok, "the export at the plug-in's defaults equals the input bit for bit, latency compensated (%.1f s)" % seconds)

        gain = 10.0 ** (OUTPUT_GAIN_DB / 20.0)

        def lowered (channels):
            if len (channels) != 2 or any (len (channels[c]) != len (source[c]) for c in range (2)):
                return False
            error = max (abs (channels[c][i] - gain * source[c][i]) for c in range (2) for i in range (len (source[c])))
            change = rms_db (channels[0]) - rms_db (source[0])
            print ("      -6 dB export: level change %.4f dB, largest deviation from the scaled input %.3g" % (change, error))
            return error < 1.0e-6 and abs (change - OUTPUT_GAIN_DB) < 0.005

        ok, _, _ = export_matches ("gain", "gain", lowered)
        check (ok, '"Output gain" set to -6 dB through Ardour exports exactly 6 dB lower')

        reopened = rig.lua ("inspect_session.lua", TERVANE_SESSION_DIR = rig.session, TERVANE_SNAPSHOT = "gain")
        value = re.search (r"^output_gain (\S+)$", reopened.stdout, re.M)
        check (value is not None and abs (float (value.group (1)) - gain_value) < 1.0e-6,
               '"Output gain" is still -6 dB when the session is opened again: %s' % (value.group (1) if value else "missing"))

        # Repeated exports: no crash, no heap error, each one equal to the input.
        bad, total = 0, 0.0
        for i in range (args.exports):
            ok, seconds, _ = export_matches (SESSION_NAME, "repeat", equals_input)
            total += seconds
            if not ok:
                bad += 1
                print ("      export %d of %d failed" % (i + 1, args.exports))
        check (bad == 0, "%d exports in a row end normally, each equal to the input (%d failed, %.1f s each)" % (args.exports, bad, total / max (1, args.exports)))
        if restarts:
            print ("      %d export(s) started again after Ardour's deadlock at the start" % len (restarts))
    finally:
        shutil.rmtree (work, ignore_errors = True)

    if failures:
        print ("%d check(s) failed" % len (failures))
        return 1
    print ("real-host check: ok")
    return 0


if __name__ == "__main__":
    sys.exit (main())
