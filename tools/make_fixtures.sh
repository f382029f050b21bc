#!/usr/bin/env bash
# Makes the station's audio fixtures in tools/fixtures/ from synthetic sound.
# Levels: each tone is a sine of peak amplitude 0.5 of full scale (-6 dBFS).
#
# The compressed files loop without a click when played back to back. A tone
# of whole hertz repeats every 2205 samples' worth of both 440 and 660 Hz
# cycles only at multiples of 2205 samples at 44.1 kHz (800/1200 at 48 kHz),
# so each fixture is cut from the steady middle of a longer encoding at a frame
# count whose length is a common multiple of the codec frame and the tone
# period: 245 MP3 frames (282240 samples, 6.4 s) and 225 AAC frames at 48 kHz
# (230400 samples, 4.8 s). The bit reservoir is off so that no MP3 frame needs
# bytes of the frame before it.
set -euo pipefail
cd "$(dirname "$0")"
out=fixtures
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# cut_frames KIND IN OUT FIRST COUNT: copies whole frames [FIRST, FIRST+COUNT).
cut_frames() {
  python3 - "$@" <<'PY'
import sys
kind, src, dst, first, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
data = open(src, "rb").read()
MP3_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
MP3_RATES = [44100, 48000, 32000]
def frame_len(pos):
    h = data[pos:pos + 7]
    if len(h) < 7 or h[0] != 0xFF or (h[1] & 0xF0) != 0xF0:
        return 0
    if kind == "mp3":
        if (h[1] & 0xFE) != 0xFA:  # MPEG-1 Layer III
            return 0
        return 144000 * MP3_KBPS[h[2] >> 4] // MP3_RATES[(h[2] >> 2) & 3] + ((h[2] >> 1) & 1)
    return ((h[3] & 3) << 11) | (h[4] << 3) | (h[5] >> 5)
frames, pos = [], 0
while pos < len(data):
    n = frame_len(pos)
    if n <= 0:
        sys.exit(f"{src}: no {kind} frame at byte {pos}")
    frames.append(data[pos:pos + n])
    pos += n
if first + count > len(frames):
    sys.exit(f"{src}: only {len(frames)} frames")
open(dst, "wb").write(b"".join(frames[first:first + count]))
PY
}

# mp3 NAME EXPRESSION CHANNELS
mp3() {
  ff -f lavfi -i "aevalsrc=$2:s=44100:d=19.2" -ac "$3" -c:a libmp3lame -b:a 128k \
    -reservoir 0 -write_xing 0 -id3v2_version 0 -write_id3v1 0 -f mp3 "$tmp/$1.mp3"
  cut_frames mp3 "$tmp/$1.mp3" "$out/$1.mp3" 245 245
}

# LAME at 128 kbit/s returns a pure tone 0.45 dB quieter than it was given (measured: 0.475
# for 0.5), so the MP3 sources are raised by that much to decode at 0.5.
a=0.5263
mp3 stereo-440l-660r "$a*sin(2*PI*440*t)|$a*sin(2*PI*660*t)" 2
mp3 mono-440 "$a*sin(2*PI*440*t)" 1
mp3 left-440-right-silent "$a*sin(2*PI*440*t)|0" 2
mp3 silence '0|0' 2

# Position-coded: each channel sweeps around 600 Hz by 300 Hz, the left as a sine, the right as
# a cosine of the loop's own period (6.4 s), so the two frequencies heard at any moment name the
# place in the loop (repeated or skipped audio at a sink shows as a jump), and the phase comes
# back whole after one period (3840 cycles), so the loop has no click of its own.
mp3 sweep-600-44k "$a*sin(2*PI*600*t-300*6.4*cos(2*PI*t/6.4))|$a*sin(2*PI*600*t+300*6.4*sin(2*PI*t/6.4))" 2
# The same sweeps half a frame (576 samples) later: no frame of it equals one of the first, as
# a restarted relay's audio shares no bytes with what it sent before.
u="(t+576/44100)"
mp3 sweep-600-44k-b "$a*sin(2*PI*600*$u-300*6.4*cos(2*PI*$u/6.4))|$a*sin(2*PI*600*$u+300*6.4*sin(2*PI*$u/6.4))" 2

# Timing: 0.5 s of tone, 0.5 s of silence, the tone beginning on each whole second of the decoded
# stream (its audio trails the encoder's input by 1105 samples: 576 of LAME, 529 of the
# decoder's filter bank). At 48 kHz a 128 kbit/s frame is 384 bytes and 24 ms, so 125 frames are
# 3 s and 48000 bytes: with that metadata interval every block falls on a loop start, which is a
# tone edge.
burst() { echo "if(lt(mod(t+1105/48000\\,1)\\,0.5)\\,$a*sin(2*PI*$1*t)\\,0)"; }
ff -f lavfi -i "aevalsrc=$(burst 440)|$(burst 660):s=48000:d=12" -c:a libmp3lame -b:a 128k \
  -reservoir 0 -write_xing 0 -id3v2_version 0 -write_id3v1 0 -f mp3 "$tmp/bursts.mp3"
cut_frames mp3 "$tmp/bursts.mp3" "$out/bursts-440l-660r-48k.mp3" 250 125

stereo='0.5*sin(2*PI*440*t)|0.5*sin(2*PI*660*t)'

# The AAC encoder's constant-bitrate mode distorts pure tones in bursts (peaks of 0.84 for 0.5);
# its quality mode at about 96 kbit/s does not.
ff -f lavfi -i "aevalsrc=$stereo:s=48000:d=14.4" -c:a aac -q:a 0.5 -f adts "$tmp/stereo.aac"
cut_frames adts "$tmp/stereo.aac" "$out/stereo-440l-660r.aac" 225 225

# A pure tone in that mode encodes to the same frames again and again (3.2 s of the file above
# repeat byte for byte): where a new connection's burst joins the old audio cannot be told by
# the bytes. Two slow sweeps have no frame twice, for the splice tests on a real server.
# Cut from the middle, as the tones are: the encoder's silent start and end would be heard at
# every pass of the loop.
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*(300*t+50*t*t))|0.5*sin(2*PI*(900*t-50*t*t)):s=48000:d=7" \
  -c:a aac -q:a 0.5 -f adts "$tmp/sweep.aac"
cut_frames adts "$tmp/sweep.aac" "$out/sweep-48k.aac" 16 282

# The same sweeps in Vorbis at a station's rate (a pure tone needs only 27 kbit/s, a page every
# second or more, which no station sends).
ff -f lavfi -i "aevalsrc=0.5*sin(2*PI*(300*t+50*t*t))|0.5*sin(2*PI*(900*t-50*t*t)):s=44100:d=6" \
  -c:a libvorbis -b:a 96k -minrate 96k -maxrate 96k -map_metadata -1 -fflags +bitexact \
  -flags:a +bitexact "$out/sweep-44k.ogg"

# Ogg streams loop as chained streams (the station renumbers each pass), so
# one whole file of whole seconds is enough here.
ff -f lavfi -i "aevalsrc=$stereo:s=44100:d=6" -c:a libvorbis -q:a 4 -map_metadata -1 \
  -fflags +bitexact -flags:a +bitexact "$out/stereo-440l-660r.ogg"

# Two songs as a chain of two logical Ogg streams at different rates: 3 s of the stereo tones at
# 44.1 kHz, then 3 s of a 550 Hz mono tone at a quarter of full scale at 48 kHz.
ff -f lavfi -i "aevalsrc=$stereo:s=44100:d=3" -c:a libvorbis -q:a 4 -map_metadata -1 \
  -fflags +bitexact -flags:a +bitexact "$tmp/first.ogg"
ff -f lavfi -i "aevalsrc=0.25*sin(2*PI*550*t):s=48000:d=3" -ac 1 -c:a libvorbis -q:a 4 \
  -map_metadata -1 -fflags +bitexact -flags:a +bitexact "$tmp/second.ogg"
cat "$tmp/first.ogg" "$tmp/second.ogg" > "$out/chained-44k-stereo-48k-mono.ogg"

# Opus at a constant 64 kbit/s, for the buffer sized from the pages' own timing.
ff -f lavfi -i "aevalsrc=$stereo:s=48000:d=4" -c:a libopus -b:a 64k -vbr off -map_metadata -1 \
  -fflags +bitexact -flags:a +bitexact "$out/stereo-440l-660r.opus"

ls -l "$out"
