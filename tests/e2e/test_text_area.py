"""The text area on screen: a fixture story (tests/fixtures/textarea) sets a red text over a
blue panel while its start scripts run; keys wave, resize and colour it."""
import time

import harness

CANVAS = 512


def red(p):
    return p[0] > 200 and p[1] < 60 and p[2] < 60


def blue(p):
    return p[2] > 200 and p[0] < 60 and p[1] < 60


def lit(p):
    return max(p) > 60 and not blue(p)


class Screen:
    def __init__(self, run, name):
        _, self.w, _, self.rgb = run.screenshot(name)
        self.wx, self.wy, _, _ = run.window_geometry()

    def at(self, x, y):
        return harness.pixel(self.rgb, self.w, self.wx + x, self.wy + y)

    def box(self, test, x0=0, y0=0, x1=1280, y1=720):
        """Bounding box (x0, y0, x1, y1), exclusive ends, of the game pixels that pass test."""
        xs, ys = [], []
        for y in range(y0, y1):
            for x in range(x0, x1):
                if test(self.at(x, y)):
                    xs.append(x)
                    ys.append(y)
        return (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else None


def tap(run, key, state):
    run.key_down(key)
    time.sleep(0.1)
    run.key_up(key)
    run.wait_for_output(r"^state %s$" % state)
    time.sleep(0.3)


def shifted(box, dx, dy):
    return (box[0] + dx, box[1] + dy, box[2] + dx, box[3] + dy)


def test_panel_over_the_story_waves_resizes_and_colours(run):
    run.stage(fixture="textarea").start()
    run.wait_for_window()
    run.wait_for_output(r"^F 20$", timeout=30)
    time.sleep(0.3)
    s0 = Screen(run, "start.png")
    b0 = s0.box(red)
    assert b0 is not None, "no red text"
    assert 200 <= b0[0] and 200 <= b0[1] and b0[2] <= 200 + CANVAS and b0[3] <= 200 + CANVAS, b0
    # Over the blue panel (layer 5) the text (layer 9999) shows; the panel shows around it.
    assert s0.box(blue, *b0) is not None and s0.at(190, 190) == (0, 0, 255), s0.at(190, 190)
    # Where the canvas holds no glyph it is transparent: the panel shows through.
    assert s0.at(700, 400) == (0, 0, 255) and s0.at(300, 470) == (0, 0, 255)
    reds = [(x, y) for y in range(b0[1], b0[3]) for x in range(b0[0], b0[2]) if red(s0.at(x, y))]
    assert not any(blue(s0.at(x, y)) for x, y in reds)

    tap(run, "w", "wave")
    assert Screen(run, "wave.png").box(red) == shifted(b0, 20, 20)

    tap(run, "r", "resized")
    s2 = Screen(run, "resized.png")
    b2 = s2.box(red, 0, 0, 600, 600)
    expected = shifted(b0, -200, -200)
    assert b2 is not None and b2[:2] == expected[:2], (b2, expected)
    assert b2[2] <= min(expected[2], 256) and b2[3] <= min(expected[3], 256), (b2, expected)

    tap(run, "c", "rainbow")
    shots = [Screen(run, "rainbow1.png")]
    time.sleep(0.25)
    shots.append(Screen(run, "rainbow2.png"))
    glyphs = [shot.box(lit, 0, 0, 256, 256) for shot in shots]
    assert all(glyphs), glyphs
    colours = [set(shot.at(x, y) for y in range(g[1], g[3]) for x in range(g[0], g[2]) if lit(shot.at(x, y)))
               for shot, g in zip(shots, glyphs)]
    assert not all(red(c) for c in colours[0] | colours[1]), "still only red"
    assert colours[0] != colours[1], "the colours are new every frame"
    assert shots[1].at(700, 400) == (0, 0, 255), "the panel is unchanged"

    run.quit_chord()
    assert run.wait_exit() == 0
    out = run.output()
    assert "Got js Error" not in out and "gl error" not in out, out
    assert "text area " in out


if __name__ == "__main__":
    harness.main(test_panel_over_the_story_waves_resizes_and_colours)
