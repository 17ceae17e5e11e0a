#!/usr/bin/env bash
# Records level 1 being drawn and won as an animated PNG for the README, from frames that
# the game's own shot command draws: each frame is the same scenario run a few frames
# further. Needs a build (build/quillmarch) and python3 (for putting the frames together).
#
#   scripts/record-win.sh [OUT.png] [WIDTHxHEIGHT]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots/win-moment.png}
size=${2:-360x640}
game=${QM_GAME:-build/quillmarch}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Level 1: start (4,4), then (4,5), (5,5), (6,5), (6,4). A square every 9 frames (0.15 s),
# then the win's moment at 10 frames a picture (6 pictures a second of game time).
base=$'start\ntap TapPlay\nframes 30\ntouch began 4 4\n'
steps=("touch moved 4 5" "touch moved 5 5" "touch moved 6 5" "touch moved 6 4")
n=0
shoot() {  # script text -> next frame
  printf '%s' "$1" > "$work/frame.script"
  "$game" shot --script "$work/frame.script" --out "$(printf '%s/f%03d.png' "$work" "$n")" --size "$size" >/dev/null
  n=$((n + 1))
}
script=$base
shoot "$script"
for s in "${steps[@]}"; do
  script+="$s"$'\n'
  shoot "$script"
  script+=$'frames 8\n'
  shoot "$script"
done
for i in $(seq 1 14); do
  script+=$'frames 6\n'
  shoot "$script"
done

python3 - "$work" "$out" <<'PY'
# Frames of one size into an APNG: each frame's image data as it stands in its PNG.
import struct, sys, zlib, glob
work, out = sys.argv[1], sys.argv[2]
def chunks(data):
    i = 8
    while i < len(data):
        (length,) = struct.unpack('>I', data[i:i + 4])
        yield data[i + 4:i + 8], data[i + 8:i + 8 + length]
        i += 12 + length
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
files = sorted(glob.glob(work + '/f*.png'))
frames = [list(chunks(open(f, 'rb').read())) for f in files]
ihdr = [b for k, b in frames[0] if k == b'IHDR'][0]
w, h = struct.unpack('>II', ihdr[:8])
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'acTL', struct.pack('>II', len(frames), 0))
seq = 0
for index, frame in enumerate(frames):
    # The still picture before the line starts, and the last one, stay up longer.
    delay = 800 if index in (0, len(frames) - 1) else 100
    png += chunk(b'fcTL', struct.pack('>IIIIIHHBB', seq, w, h, 0, 0, delay, 1000, 0, 0))
    seq += 1
    for kind, body in frame:
        if kind != b'IDAT':
            continue
        if index == 0:
            png += chunk(b'IDAT', body)
        else:
            png += chunk(b'fdAT', struct.pack('>I', seq) + body)
            seq += 1
png += chunk(b'IEND', b'')
open(out, 'wb').write(png)
print(f'{out}: {len(frames)} frames, {w}x{h}, {len(png) // 1024} KiB')
PY
