#!/usr/bin/env python3
"""End-to-end check of the standalone's parameter-traits dump.

Usage: check_param_traits.py <standalone executable>

Runs the standalone under xvfb-run with a temporary HOME and working folder and checks the
exit codes, the log lines and the written JSON file."""

import json
import math
import os
import re
import signal
import subprocess
import sys
import tempfile

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def run(app, args, cwd, home):
    # xvfb-run keeps its X authority in a folder of its own under TMPDIR: a private one, so that
    # other tests running at the same time never touch it.
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TZ="UTC", TMPDIR=tmp)
        proc = subprocess.run(["xvfb-run", "-a", app] + args, cwd=cwd, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    return proc.returncode, proc.stdout.decode("utf-8", "replace"), proc.stderr.decode("utf-8", "replace")


def near(a, b, rel=1e-6):
    return isinstance(a, (int, float)) and abs(a - b) <= rel * max(1.0, abs(b))


TOP_KEYS = ["version", "pluginName", "pluginShortName", "generatedAtUtc",
            "floatEnumCount", "floatSupportedCount", "floatParams",
            "intEnumCount", "intSupportedCount", "intParams",
            "boolEnumCount", "boolSupportedCount", "boolParams"]
COMMON = ["index", "supported", "latency", "latencyDeferred", "cachedValue"]
FLOAT_KEYS = COMMON + ["id", "name", "label", "description", "defaultValue", "currentValue",
                       "parameterMin", "parameterMax", "parameterInterval", "parameterSkew",
                       "parameterSymmetricSkew", "parameterAutomatable", "parameterMeta",
                       "parameterCategory", "parameterCategoryName", "parameterMeterCategory"]
INT_KEYS = COMMON + ["id", "name", "description", "defaultValue", "currentValue",
                     "parameterMin", "parameterMax", "parameterAutomatable", "parameterMeta"]
BOOL_KEYS = COMMON + ["id", "name", "label", "description", "defaultValue", "currentValue",
                      "parameterAutomatable", "parameterMeta"]


def check_document(raw, path):
    check(raw[:1] == b"{", "file starts with '{' (no byte-order mark)")
    check(raw.endswith(b"\r\n"), "file ends with CR LF")
    check(raw.count(b"\n") == 1 and raw.count(b"\r") == 1, "exactly one line")
    doc = json.loads(raw.decode("utf-8"))

    check(list(doc.keys()) == TOP_KEYS, "top-level key order: %s" % list(doc.keys()))
    check(doc["version"] == 1 and doc["pluginName"] == "QEL Tervane" and doc["pluginShortName"] == "QELTervane", "header values")
    check(re.fullmatch(r"\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z", doc["generatedAtUtc"]) is not None,
          "generatedAtUtc is ISO 8601 in UTC: %s" % doc["generatedAtUtc"])
    check((doc["floatEnumCount"], doc["intEnumCount"], doc["boolEnumCount"]) == (207, 75, 87), "enumeration counts")
    check((doc["floatSupportedCount"], doc["intSupportedCount"], doc["boolSupportedCount"]) == (108, 33, 37),
          "standalone supported counts: %s" % [doc["floatSupportedCount"], doc["intSupportedCount"], doc["boolSupportedCount"]])
    check((len(doc["floatParams"]), len(doc["intParams"]), len(doc["boolParams"])) == (207, 75, 87), "entry counts")

    for kind, keys in (("floatParams", FLOAT_KEYS), ("intParams", INT_KEYS), ("boolParams", BOOL_KEYS)):
        supported = 0
        for i, e in enumerate(doc[kind]):
            check(e["index"] == i, "%s[%d] index" % (kind, i))
            expected = keys if e["supported"] else COMMON
            check(list(e.keys()) == expected, "%s[%d] keys %s" % (kind, i, list(e.keys())))
            supported += 1 if e["supported"] else 0
        check(supported == doc[kind.replace("Params", "SupportedCount")], "%s supported count agrees" % kind)

    f = doc["floatParams"]
    i = doc["intParams"]
    b = doc["boolParams"]

    f0 = f[0]
    check(f0["latency"] and f0["latencyDeferred"] and f0["cachedValue"] == 64 and f0["parameterMin"] == 32
          and f0["parameterMax"] == 2048 and f0["parameterInterval"] == 1 and f0["parameterSkew"] == 1
          and f0["parameterAutomatable"] is False and f0["id"] == "blockSize", "float 0: %s" % f0)
    f101 = f[101]
    check(f101["parameterCategory"] == 131074 and f101["parameterCategoryName"] == "compressorLimiterGainReductionMeter"
          and f101["parameterMeterCategory"] is True and f101["parameterAutomatable"] is False
          and f101["description"] == "Gain reduction. Read-only parameter supported by some DAWs.", "float 101: %s" % f101)
    f73 = f[73]
    check(f73["parameterCategory"] == 65536 and f73["parameterCategoryName"] == "inputGain"
          and f73["parameterSkew"] == 0.5 and f73["parameterSymmetricSkew"] is True, "float 73: %s" % f73)
    check(f[75]["parameterCategoryName"] == "outputGain", "float 75 category")
    check(near(f[18]["parameterSkew"], 0.34401, 1e-4), "float 18 skew: %s" % f[18]["parameterSkew"])
    check(near(f[198]["parameterSkew"], 2.608727, 1e-5), "float 198 skew")
    check(f[68]["supported"] is False and f[68]["cachedValue"] == -1, "float 68: %s" % f[68])
    check(f[80]["supported"] is False and f[80]["cachedValue"] == 0, "float 80: %s" % f[80])
    check(f[196]["supported"] is False, "float 196 is not registered in the standalone")
    check(f[20]["name"] == "Attack (beats denominator", "float 20 name kept verbatim")
    check(f[3]["label"] == "/ ", "float 3 short name")
    check(near(f[8]["cachedValue"], 0.04), "float 8 cached value")

    for e in f:
        if e["supported"]:
            check(near(e["defaultValue"], e["cachedValue"]), "float %d default %s equals the store default %s" % (e["index"], e["defaultValue"], e["cachedValue"]))
            check(e["parameterMin"] <= e["defaultValue"] <= e["parameterMax"], "float %d default inside its range" % e["index"])
            check(e["parameterMeterCategory"] == (e["index"] == 101), "float %d meter flag" % e["index"])

    check(i[41]["supported"] is False and i[41]["latency"] is True and i[41]["latencyDeferred"] is False, "int 41: %s" % i[41])
    i0 = i[0]
    check(i0["latency"] and i0["latencyDeferred"] and i0["defaultValue"] == 1 and i0["parameterMin"] == 0
          and i0["parameterMax"] == 2 and i0["parameterAutomatable"] is False and i0["id"] == "blockSizeUnits", "int 0: %s" % i0)
    check(i[1]["parameterMeta"] is True, "int 1 meta")
    check(i[70]["parameterMeta"] is False, "int 70 not meta")
    check(i[10]["defaultValue"] == 5 and i[10]["parameterMax"] == 11, "int 10: %s" % i[10])
    for legacy, top in ((7, 3), (9, 9), (18, 2), (19, 2), (38, 3)):
        check(i[legacy]["parameterMax"] == top, "int %d max %s" % (legacy, i[legacy].get("parameterMax")))
    check(i[46]["supported"] is False, "int 46 is not registered in the standalone")
    for e in i:
        if e["supported"]:
            check(e["defaultValue"] == e["cachedValue"] == e["currentValue"], "int %d default" % e["index"])

    check(b[2]["supported"] is False and b[2]["latency"] is True and b[2]["latencyDeferred"] is True
          and b[2]["cachedValue"] is True, "bool 2: %s" % b[2])
    check(b[33]["defaultValue"] is False and b[33]["cachedValue"] is False, "bool 33 (hostBPM) off in the standalone")
    check(b[86]["parameterMeta"] is True, "bool 86 meta")
    check(b[68]["label"] == "", "bool 68 label empty")
    for e in b:
        if e["supported"]:
            check(e["defaultValue"] == e["cachedValue"] == e["currentValue"], "bool %d default" % e["index"])


def main():
    app = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        home = os.path.join(work, "home")
        os.makedirs(home)

        # Relative path with a missing folder.
        code, out, err = run(app, ["--dump-param-traits-path=out/t.json", "--dump-param-traits"], work, home)
        target = os.path.join(work, "out", "t.json")
        check(code == 0, "dump exits with 0, got %d (stderr: %s)" % (code, err))
        check("Wrote parameter traits to file: " + target in err.splitlines(), "log line names the absolute path: %r" % err)
        if check(os.path.isfile(target), "traits file written"):
            with open(target, "rb") as fh:
                check_document(fh.read(), target)

        # Writing again replaces the file.
        code, out, err = run(app, ["--dump-param-traits", "--dump-param-traits-path=out/t.json"], work, home)
        check(code == 0, "second dump exits with 0")

        # Default file name in the working folder.
        code, out, err = run(app, ["--dump-param-traits"], work, home)
        check(code == 0 and os.path.isfile(os.path.join(work, "QELTervane-param-traits.json")), "default file written")

        # A folder that cannot be created: two log lines, no file, exit code 1.
        open(os.path.join(work, "afile"), "w").close()
        code, out, err = run(app, ["--dump-param-traits", "--dump-param-traits-path=afile/sub/t.json"], work, home)
        lines = [l for l in err.splitlines() if l.strip()]
        check(code == 1, "failed dump exits with 1, got %d" % code)
        expected = "Failed to create parameter trait output directory: " + os.path.join(work, "afile", "sub")
        if check(expected in lines, "directory failure line: %r" % err):
            index = lines.index(expected)
            check(index + 1 < len(lines) and lines[index + 1].strip() != "", "system error text follows")
        check(not os.path.exists(os.path.join(work, "afile", "sub", "t.json")), "no file written")

        # Without switches the program opens its window and keeps running.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TZ="UTC")
        proc = subprocess.Popen(["xvfb-run", "-a", app], cwd=work, env=env, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            proc.wait(timeout=5)
            check(False, "the standalone without switches ended on its own (code %s): %s"
                  % (proc.returncode, proc.stderr.read().decode("utf-8", "replace")))
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGTERM)
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()

    if failures:
        for f in failures[:50]:
            print("FAILED:", f)
        print("%d check(s) failed" % len(failures))
        return 1

    print("parameter traits dump: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
