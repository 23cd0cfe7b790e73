"""The shipped default story as a new user meets it: its theme plays from the start, its title
card shows in the text panel over the story, and taking a choice plucks."""
import math
import time

import harness
from test_audio import RATE, read_frames

BLOCK = 2048


def warm(p):
    return p[0] > 150 and p[1] > 120 and p[2] > 90


def block_stats(left, right):
    """Per block: (rms of the samples, rms of their first difference), both channels together."""
    out = []
    for b in range(0, len(left) - BLOCK, BLOCK):
        s = d = 0.0
        for ch in (left, right):
            prev = ch[b]
            for v in ch[b:b + BLOCK]:
                s += v * v
                d += (v - prev) * (v - prev)
                prev = v
        out.append((math.sqrt(s / (2 * BLOCK)), math.sqrt(d / (2 * BLOCK))))
    return out


def test_theme_title_card_and_the_choice_sound(run):
    run.stage_shipped().start(sound="wave")
    run.wait_for_window()
    time.sleep(2.5)
    _, w, _, rgb = run.screenshot("title.png")
    wx, wy, _, _ = run.window_geometry()
    card = [x for y in range(280, 380) for x in range(300, 980) if warm(harness.pixel(rgb, w, wx + x, wy + y))]
    assert card, "no title card in the middle of the screen"
    # Centred on the screen: its first glyph, shown first as the card zooms in, at 640 less half its width.
    assert 420 <= min(card) <= 480 and max(card) - min(card) > 100, (min(card), max(card))
    title = [x for y in range(0, 40) for x in range(60, 400) if max(harness.pixel(rgb, w, wx + x, wy + y)) > 120]
    assert title, "the main text's title shows under the panel"

    run.key_down("1")
    time.sleep(0.1)
    run.key_up("1")
    time.sleep(1.0)
    run.quit_chord()
    assert run.wait_exit() == 0
    out = run.output()
    assert "Got js Error" not in out and "No sounds match" not in out, out

    time.sleep(0.2)
    left, right = read_frames(run.wave_path)
    stats = block_stats(left, right)
    # The theme plays under the story: a second or more of sound, soft and low.
    sounding = [d for r, d in stats if r > 300]
    assert len(sounding) * BLOCK >= RATE, "%d sounding blocks" % len(sounding)
    # The pluck is far brighter than the theme: a block whose first difference stands out.
    typical = sorted(sounding)[len(sounding) // 2]
    assert max(sounding) > 8 * typical, (max(sounding), typical)

if __name__ == "__main__":
    harness.main(test_theme_title_card_and_the_choice_sound)
