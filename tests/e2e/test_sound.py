"""The sound output as recorded by openal-soft's wave driver."""
import struct
import time

import harness


def read_wave(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", data[:12]
    pos, fmt, samples = 12, None, b""
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size] if size != 0xFFFFFFFF else data[pos + 8:]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif tag == b"data":
            samples = body
            break
        pos += 8 + size + (size & 1)
    return fmt, samples


def test_output_is_silent_stereo_16_bit_when_nothing_plays(run):
    run.stage(fixture="probe").start(sound="wave")
    run.wait_for_window()
    run.wait_for_output("Openal initing")
    run.wait_for_output(r"^F 90 ", timeout=30)
    run.quit_chord()
    assert run.wait_exit() == 0
    time.sleep(0.2)
    fmt, samples = read_wave(run.wave_path)
    channels, rate, bits = fmt[1], fmt[2], fmt[5]
    assert (channels, rate, bits) == (2, 44100, 16), fmt
    assert len(samples) >= 44100 * 4 // 2, len(samples)   # at least half a second went out
    values = struct.unpack("<%dh" % (len(samples) // 2), samples[:len(samples) // 2 * 2])
    assert max(abs(v) for v in values) == 0, max(abs(v) for v in values)


if __name__ == "__main__":
    harness.main(test_output_is_silent_stereo_16_bit_when_nothing_plays)
