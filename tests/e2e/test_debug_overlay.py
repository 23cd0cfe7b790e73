"""The debug overlay end to end: the backquote key shows and hides it with the profile line,
and its last line counts the sprites drawn (tests/fixtures/story_runtime, whose story draws
nothing until a click adds two black panels)."""
import time

import harness

STORY = ('function onFrame() {\n'
         '  if (mouseJustDown) { addRectImage_internal(10, 10, 0); addRectImage_internal(10, 10, 0); print("added"); }\n'
         '}\n')
LINE_HEIGHT = 40   # OpenSans-Regular_40


def running(run):
    run.stage(fixture="story_runtime", assets={"info/main.yonde": STORY}).start()
    run.wait_for_window()
    run.wait_for_output(r"frame 2 ")


def region(run, x0, y0, x1, y1):
    """The window's pixels in the rectangle, as rows of RGB triples."""
    wx, wy, _, _ = run.window_geometry()
    _, w, _, rgb = run.screenshot()
    return [[harness.pixel(rgb, w, wx + x, wy + y) for x in range(x0, x1)] for y in range(y0, y1)]


def white_pixels(rows):
    return sum(1 for row in rows for p in row if min(p) > 200)


def test_backquote_shows_and_hides_the_overlay(run):
    running(run)
    run.key("grave")
    run.wait_for_output(r"^JS: \d+\.\d\d CPP: \d+\.\d\d$")
    time.sleep(0.3)
    assert white_pixels(region(run, 0, 0, 700, 60)) > 100, "the build line is drawn"
    run.key("grave")
    time.sleep(0.3)
    assert white_pixels(region(run, 0, 0, 700, 60)) == 0, "hidden again"
    assert run.output().count("JS: ") == 2
    run.quit_chord()
    assert run.wait_exit() == 0
    out = run.output()
    assert out.count("deinited") == 1, out
    assert "LeakSanitizer" not in run.errors(), run.errors()


def test_the_last_line_counts_the_sprites(run):
    running(run)
    run.key("grave")
    time.sleep(0.3)
    before = region(run, 0, 0, 700, 5 * LINE_HEIGHT)
    run.click(1200, 650)
    run.wait_for_output(r"^added$")
    time.sleep(0.3)
    after = region(run, 0, 0, 700, 5 * LINE_HEIGHT)
    top = 4 * LINE_HEIGHT
    assert before[:top - 4] == after[:top - 4], "the first four lines stay"
    assert before[top:] != after[top:], "the sprite count changed"
    run.quit_chord()
    assert run.wait_exit() == 0


if __name__ == "__main__":
    harness.main(test_backquote_shows_and_hides_the_overlay, test_the_last_line_counts_the_sprites)
