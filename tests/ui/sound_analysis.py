#!/usr/bin/env python3
"""Records what a PulseAudio sink plays and decodes Morse code from it.

  sound_analysis.py record MONITOR PREFIX
      Runs parec on MONITOR (mono, 16-bit, 48 kHz) until SIGTERM, writing the
      samples to PREFIX.raw and, per block read, its end offset and the time
      it arrived to PREFIX.times, so that a sample can be put on the clock.

  sound_analysis.py check PREFIX CASES [TOLERANCE_MS]
      CASES has one line per play: the time the Play key was sent, the text,
      speed, Farnsworth speed, tone in Hz and volume (0..1), tab-separated;
      "unchecked TIME" marks a play that is not decoded, and "quit TIME"
      when Quit was clicked. Each checked play's sound, up to the next line's
      time, is decoded into dots, dashes and gaps and checked against the text
      and the timing, each tone and gap within TOLERANCE_MS (10 unless
      given); prints what it found and exits 1 on any mismatch.
"""
import array
import bisect
import math
import signal
import subprocess
import sys
import time

RATE = 48000
FULL_SCALE = 32767
TOLERANCE = 0.010  # seconds, for every tone and gap
TONE_TOLERANCE = 0.02  # relative
WINDOW = 144  # 3 ms of samples for the envelope
HOP = 48  # 1 ms between envelope points

# The groups that the checked texts use, written out here independently of
# the program's table.
LETTERS = {
    ".-": "A", "-...": "B", "-.-.": "C", "-..": "D", ".": "E", "..-.": "F", "--.": "G",
    "....": "H", "..": "I", ".---": "J", "-.-": "K", ".-..": "L", "--": "M", "-.": "N",
    "---": "O", ".--.": "P", "--.-": "Q", ".-.": "R", "...": "S", "-": "T", "..-": "U",
    "...-": "V", ".--": "W", "-..-": "X", "-.--": "Y", "--..": "Z", "-----": "0",
    ".----": "1", "..---": "2", "...--": "3", "....-": "4", ".....": "5", "-....": "6",
    "--...": "7", "---..": "8", "----.": "9",
}


def record(monitor, prefix):
    parec = subprocess.Popen(
        ["parec", "--latency-msec=20", "-d", monitor, "--format=s16le", f"--rate={RATE}", "--channels=1",
         "--raw"], stdout=subprocess.PIPE)
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(True))
    total = 0
    with open(prefix + ".raw", "wb") as samples, open(prefix + ".times", "w") as times:
        while not stopping:
            try:
                block = parec.stdout.read1(65536)
            except InterruptedError:
                continue
            if not block:
                break
            now = time.time()
            samples.write(block)
            total += len(block)
            times.write(f"{total // 2} {now:.6f}\n")
    parec.terminate()
    parec.wait()


class Recording:
    def __init__(self, prefix):
        self.samples = array.array("h")
        with open(prefix + ".raw", "rb") as f:
            data = f.read()
        self.samples.frombytes(data[: len(data) // 2 * 2])
        self.ends, self.arrivals = [], []
        with open(prefix + ".times") as f:
            for line in f:
                end, arrived = line.split()
                self.ends.append(int(end))
                self.arrivals.append(float(arrived))

    # The wall-clock time of a sample: when its block arrived, less what
    # came after it in the block. An upper bound by the monitor's latency.
    def time_of(self, index):
        block = bisect.bisect_right(self.ends, index)
        block = min(block, len(self.ends) - 1)
        return self.arrivals[block] - (self.ends[block] - index) / RATE

    def index_at(self, when):
        lo, hi = 0, len(self.samples)
        while lo < hi:
            mid = (lo + hi) // 2
            if self.time_of(mid) < when:
                lo = mid + 1
            else:
                hi = mid
        return lo


def envelope(samples, start, stop):
    """RMS over WINDOW samples, every HOP samples, from start to stop."""
    squares = [0]
    for value in samples[start:stop]:
        squares.append(squares[-1] + value * value)
    points = []
    for at in range(0, len(squares) - 1 - WINDOW, HOP):
        points.append(math.sqrt((squares[at + WINDOW] - squares[at]) / WINDOW))
    return points


def runs(points, threshold):
    """(keyed, first point, length in points) for each run above or below."""
    found = []
    for index, value in enumerate(points):
        keyed = value > threshold
        if found and found[-1][0] == keyed:
            found[-1][2] += 1
        else:
            found.append([keyed, index, 1])
    return found


def timing(wpm, effective):
    dot = 1.2 / wpm
    # Farnsworth (ARRL): a word of 50 units lasts 60 / effective seconds;
    # its 31 units of tones and inner gaps keep the character speed, and
    # the rest is shared by its 19 units of gaps between characters.
    gap_unit = (60 / effective - 31 * dot) / 19
    return {"dot": dot, "dash": 3 * dot, "element": dot, "character": 3 * gap_unit, "word": 7 * gap_unit}


def nearest(kinds, duration, expected):
    return min(kinds, key=lambda kind: abs(expected[kind] - duration))


def check_play(recording, start, stop, text, wpm, effective, tone, volume, tolerance, problems):
    expected = timing(wpm, effective)
    points = envelope(recording.samples, start, stop)
    # Half of the tone's steady RMS marks its half-amplitude edges.
    threshold = volume * FULL_SCALE / math.sqrt(2) / 2
    found = runs(points, threshold)
    while found and not found[0][0]:
        found.pop(0)
    while found and not found[-1][0]:
        found.pop()
    if not found:
        problems.append(f"{text!r}: nothing was heard")
        return None

    morse, worst = "", 0.0
    for keyed, _, length in found:
        # A window of WINDOW samples straddles each edge; HOP-spaced points
        # above the threshold span the tone's length.
        duration = length * HOP / RATE
        kind = nearest(["dot", "dash"] if keyed else ["element", "character", "word"], duration, expected)
        error = abs(duration - expected[kind])
        worst = max(worst, error)
        if error > tolerance:
            problems.append(f"{text!r}: a {kind} lasted {duration * 1000:.1f} ms, not {expected[kind] * 1000:.1f} ms")
        morse += {"dot": ".", "dash": "-", "element": "", "character": " ", "word": " / "}[kind]
    decoded = "".join(" " if group == "/" else LETTERS.get(group, "?") for group in morse.split(" "))
    decoded = " ".join(decoded.split())
    if decoded != text.upper():
        problems.append(f"{text!r}: the sound reads {decoded!r} ({morse})")

    first = start + found[0][1] * HOP + WINDOW // 2
    last = start + (found[-1][1] + found[-1][2]) * HOP + WINDOW // 2
    crossings, peak, tone_seconds = 0, 0, 0.0
    for keyed, at, length in found:
        if not keyed:
            continue
        lo = start + at * HOP + WINDOW
        hi = start + (at + length) * HOP
        segment = recording.samples[lo:hi]
        crossings += sum(1 for a, b in zip(segment, segment[1:]) if (a < 0) != (b < 0))
        peak = max([peak] + [abs(v) for v in segment])
        tone_seconds += len(segment) / RATE
    heard_hz = crossings / 2 / tone_seconds
    if abs(heard_hz - tone) > TONE_TOLERANCE * tone:
        problems.append(f"{text!r}: the tone is {heard_hz:.1f} Hz, not {tone} Hz")
    if abs(peak - volume * FULL_SCALE) > 0.05 * FULL_SCALE:
        problems.append(f"{text!r}: the peak is {peak}, not {volume * FULL_SCALE:.0f}")
    print(f"  {text!r} at {wpm}/{effective} WPM, {tone} Hz: heard {decoded!r}, {heard_hz:.1f} Hz, "
          f"peak {peak / FULL_SCALE:.2f}, worst timing error {worst * 1000:.1f} ms, "
          f"sound for {(last - first) / RATE:.2f} s")
    return first


def check(prefix, cases_file, tolerance):
    recording = Recording(prefix)
    plays, boundaries, quit_time = [], [], None
    with open(cases_file) as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] in ("quit", "unchecked"):
                boundaries.append(float(fields[1]))
                if fields[0] == "quit":
                    quit_time = float(fields[1])
            else:
                boundaries.append(float(fields[0]))
                plays.append((float(fields[0]), fields[1], float(fields[2]), float(fields[3]), float(fields[4]),
                              float(fields[5])))
    problems = []
    print(f"recorded {len(recording.samples) / RATE:.1f} s")
    for key_time, text, wpm, effective, tone, volume in plays:
        start = recording.index_at(key_time)
        later = [when for when in boundaries if when > key_time]
        stop = recording.index_at(min(later)) if later else len(recording.samples)
        first = check_play(recording, start, stop, text, wpm, effective, tone, volume, tolerance, problems)
        if first is not None:
            latency = recording.time_of(first) - key_time
            print(f"  Play key to first sound: {latency * 1000:.0f} ms (goal: at most 150 ms)")
    if quit_time is not None:
        after = recording.index_at(quit_time + 0.2)
        loud = max((abs(v) for v in recording.samples[after:]), default=0)
        if loud > 0.05 * FULL_SCALE:
            problems.append(f"sound went on after Quit (peak {loud})")
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "record":
        record(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "check":
        sys.exit(check(sys.argv[2], sys.argv[3], float(sys.argv[4]) / 1000 if len(sys.argv) > 4 else TOLERANCE))
    else:
        sys.exit(__doc__)
