"""The audio natives as heard: openal-soft's wave driver records what the program plays while
a fixture story (tests/fixtures/audio) plays an effect, then looping music, by frame count,
and keys change the master volume."""
import math
import os
import struct
import time

import harness

RATE = 44100
BLOCK = 4096


def tone_files(run):
    folder = os.path.join(run.source, "tests", "fixtures", "sound")
    files = {}
    for name, fixture in (("sfx/mono.ogg", "tone_mono.ogg"), ("sfx/stereo.ogg", "tone_stereo.ogg")):
        with open(os.path.join(folder, fixture), "rb") as f:
            files[name] = f.read()
    return files


def read_frames(path):
    """The recording as (left, right) lists of 16-bit samples."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", data[:12]
    pos = 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size] if size != 0xFFFFFFFF else data[pos + 8:]
        if tag == b"fmt ":
            channels, rate, bits = struct.unpack("<HI", body[2:8]) + struct.unpack("<H", body[14:16])
            assert (channels, rate, bits) == (2, RATE, 16), (channels, rate, bits)
        elif tag == b"data":
            values = struct.unpack("<%dh" % (len(body) // 2), body[:len(body) // 4 * 4])
            return list(values[0::2]), list(values[1::2])
        pos += 8 + size + (size & 1)
    raise AssertionError("no data chunk")


def sounding_runs(left, right, gap=2048):
    """Stretches of the recording with sound, split where at least `gap` frames are exact zeros."""
    runs, start, zeros = [], None, 0
    for i in range(len(left)):
        if left[i] or right[i]:
            if start is None:
                start = i
            zeros, end = 0, i + 1
        elif start is not None:
            zeros += 1
            if zeros >= gap:
                runs.append((start, end))
                start = None
    if start is not None:
        runs.append((start, end))
    return runs


def rms(values):
    return math.sqrt(sum(v * v for v in values) / max(1, len(values)))


def tap(run, key):
    run.key_down(key)
    time.sleep(0.1)
    run.key_up(key)


def test_effect_then_looping_music_and_the_master_volume(run):
    run.stage(fixture="audio", assets=tone_files(run)).start(sound="wave")
    run.wait_for_window()
    run.wait_for_output("audio story loaded")
    run.wait_for_output(r"^music 0$", timeout=30)   # the effect's id 0 came back to the music
    time.sleep(2.2)
    tap(run, "m")
    run.wait_for_output(r"^master 0$")
    time.sleep(1.0)
    tap(run, "n")
    run.wait_for_output(r"^master 1$")
    time.sleep(0.8)
    tap(run, "t")
    run.wait_for_output(r"^last of 257 plays -1$")
    run.quit_chord()
    assert run.wait_exit() == 0
    out = run.output()
    assert "Got js Error" not in out, out
    lines = out.splitlines()
    assert lines.count("effect 0") == 1 and lines.count("ended 0") == 1, out
    assert lines.index("effect 0") < lines.index("ended 0") < lines.index("music 0"), out
    before_burst = lines[:lines.index("last of 257 plays -1")]
    assert [l for l in before_burst if l.startswith("ended")] == ["ended 0"], "the music never ends"
    assert "msg: Too many audios" in lines, out[-2000:]

    time.sleep(0.2)
    left, right = read_frames(run.wave_path)
    runs = sounding_runs(left, right)
    assert len(runs) >= 3, runs

    # Silence until the play at frame 30, then the stereo effect once, then silence again.
    start, end = runs[0]
    assert start >= int(0.4 * RATE), runs[0]
    assert abs((end - start) - 22050) <= 256, runs[0]
    l_rms, r_rms = rms(left[start:end]), rms(right[start:end])
    assert 9000 <= l_rms <= 14000 and 1.6 <= l_rms / r_rms <= 2.4, (l_rms, r_rms)

    # The mono music loops on the left past three clip lengths, until the master volume is 0.
    start, end = runs[1]
    assert end - start >= int(1.5 * RATE), runs[1]
    for b in range(start, end - BLOCK, BLOCK):
        assert rms(left[b:b + BLOCK]) > 3000, "a quiet block at %.2f s" % (b / RATE)
    assert max(abs(v) for v in right[start:end]) < 200

    # Master volume 0: exact zeros for half a second or more; 1 brings the music back unplayed again.
    assert runs[2][0] - runs[1][1] >= RATE // 2, (runs[1], runs[2])
    start, end = runs[2]
    assert end - start > BLOCK and rms(left[start:end]) > 3000, runs[2]


def test_without_a_sound_device_start_up_says_how_to_run_silent(run):
    run.stage(fixture="audio", assets=tone_files(run)).start(env={"ALSOFT_DRIVERS": "no-such-driver"})
    assert run.wait_exit() == 1
    lines = run.output().splitlines()
    at = lines.index("No sound device could be opened. To run without sound, use openal-soft's null driver: "
                     "start the program with ALSOFT_DRIVERS=null in its environment")
    assert lines[at + 1].startswith("Assert failed at engine/src/newSound.cpp line "), lines[at:]


if __name__ == "__main__":
    harness.main(test_effect_then_looping_music_and_the_master_volume,
                 test_without_a_sound_device_start_up_says_how_to_run_silent)
