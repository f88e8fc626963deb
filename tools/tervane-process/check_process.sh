#!/bin/sh
# End-to-end check of tervane-process: at default settings the output file equals the input file
# byte for byte (latency removed, same length, 32-bit float WAV); bad arguments write nothing.
set -eu
process="$1"; make_signal="$2"
dir=$(mktemp -d); trap 'rm -rf "$dir"' EXIT
"$make_signal" "$dir/in.wav" 3 44100 2
"$process" --block 333 "$dir/in.wav" "$dir/out.wav" > "$dir/report.json"
grep -q '"latency": 4455' "$dir/report.json"
cmp "$dir/in.wav" "$dir/out.wav"
# A temporary file left by an interrupted run is replaced, not appended to.
head -c 5000 /dev/urandom > "$dir/.out.wav.tmp"
"$process" "$dir/in.wav" "$dir/out.wav" > /dev/null
cmp "$dir/in.wav" "$dir/out.wav"
[ ! -e "$dir/.out.wav.tmp" ]
# A sidechain shorter than the file and with fewer channels: the defaults still pass the audio through.
"$make_signal" "$dir/sc.wav" 1 44100 1
"$process" --block 333 --sidechain "$dir/sc.wav" "$dir/in.wav" "$dir/out.wav" > /dev/null
cmp "$dir/in.wav" "$dir/out.wav"
# Mono and 6-channel float files pass through byte for byte too (header and interleaving).
for layout in "48000 1" "96000 6"; do
    "$make_signal" "$dir/multi.wav" 1 $layout
    "$process" "$dir/multi.wav" "$dir/out.wav" > /dev/null
    cmp "$dir/multi.wav" "$dir/out.wav"
done
# 16-, 24- and 32-bit integer inputs (plain and extensible headers, a chunk before the data):
# the output holds each sample as the float JUCE reads it, under the header of a float file.
for format in "16 2 plain" "24 2 extensible" "32 2 plain" "24 3 plain" "16 1 extensible"; do
    set -- $format
    python3 - "$dir/int.wav" "$1" "$2" "$3" <<'PY'
import random, struct, sys
path, bits, channels, ext = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == 'extensible'
frames, rate, width = 44100 + 17, 44100, bits // 8
fb = channels * width
if ext:
    fmt = struct.pack('<HHIIHHHHI', 0xfffe, channels, rate, rate * fb, fb, bits, 22, bits, 0) \
        + struct.pack('<IHH8s', 1, 0, 0x10, bytes([0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71]))
else:
    fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * fb, fb, bits)
info = b'INFOISFT\x05\x00\x00\x00abcd\x00\x00'
rng = random.Random(bits * 10 + channels)
data = bytearray(rng.getrandbits(8) for _ in range(frames * fb))
for i in range(0, min(len(data), 4 * fb), width):   # full-scale extremes first
    data[i:i + width] = (b'\x00' * (width - 1) + b'\x80') if (i // width) % 2 else (b'\xff' * (width - 1) + b'\x7f')
with open(path, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(info) + 8 + len(data)) + b'WAVE')
    f.write(b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'LIST' + struct.pack('<I', len(info)) + info)
    f.write(b'data' + struct.pack('<I', len(data)) + data)
PY
    "$process" "$dir/int.wav" "$dir/out.wav" > /dev/null
    python3 - "$dir/int.wav" "$dir/out.wav" "$1" "$2" <<'PY'
import struct, sys
src, out, bits, channels = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read(), int(sys.argv[3]), int(sys.argv[4])
pcm = src[src.rindex(b'data') + 8:]
width = bits // 8
n = len(pcm) // width
header = len(out) - 4 * n
assert header == 104, header
floats = struct.unpack('<%df' % n, out[header:])
for i in range(n):
    v = int.from_bytes(pcm[i * width:(i + 1) * width], 'little', signed=True) << (32 - bits)
    want = struct.unpack('<f', struct.pack('<f', float(v)))[0] * 2.0 ** -31
    assert floats[i] == want, (i, floats[i], want)
assert out[:4] == b'RIFF' and struct.unpack('<I', out[4:8])[0] == len(out) - 8
assert out[header - 8:header - 4] == b'data' and struct.unpack('<I', out[header - 4:header])[0] == 4 * n
PY
done
for args in "--set noSuchParameter=1" "--set thresholdLUFS=5" "--set bypass=2" "--block 0"; do
    if "$process" $args "$dir/in.wav" "$dir/bad.wav" 2> "$dir/err.txt"; then echo "accepted: $args"; exit 1; fi
    [ "$(wc -l < "$dir/err.txt")" -eq 1 ] || { echo "not one line: $args"; exit 1; }
    [ ! -e "$dir/bad.wav" ] || { echo "wrote output: $args"; exit 1; }
done
if "$process" "$dir/missing.wav" "$dir/bad.wav" 2> /dev/null; then echo "accepted a missing file"; exit 1; fi
[ ! -e "$dir/bad.wav" ]
echo ok
