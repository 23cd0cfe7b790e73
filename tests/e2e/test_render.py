"""What the screen shows: images at their places, upright, at their scale."""
import os
import re
import time

import harness

RED, GREEN, BLUE, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)


def quadrants(w=40, h=20):
    """An image whose four quarters differ, so a flip or a mirror shows."""
    out = bytearray()
    for y in range(h):
        for x in range(w):
            top, left = y < h // 2, x < w // 2
            colour = RED if top and left else GREEN if top else BLUE if left else WHITE
            out += bytes(colour) + b"\xff"
    return harness.png_bytes(w, h, bytes(out), channels=4)


def start(run):
    run.stage(fixture="render", assets={"pictures/quadrants.png": quadrants()}).start()
    run.wait_for_window()
    run.wait_for_output("render story loaded")
    run.wait_for_output(r"^F 10 ", timeout=30)


def test_catalogue_counts_every_staged_file_and_no_gl_error(run):
    start(run)
    staged = sum(len(files) for _, _, files in os.walk(run.path("assets")))
    run.wait_for_output(r"^Found %d assets$" % staged)
    run.quit_chord()
    assert run.wait_exit() == 0
    assert "gl error:" not in run.output()
    assert "eval failed" not in run.output()


def test_images_show_upright_at_their_place_and_scale(run):
    start(run)
    time.sleep(0.3)
    _, w, _, rgb = run.screenshot()
    wx, wy, _, _ = run.window_geometry()

    def at(x, y):
        return harness.pixel(rgb, w, wx + x, wy + y)

    # Natural size at (100, 50): 40 x 20, quarters of 20 x 10.
    cases = [((100, 50), RED), ((119, 59), RED), ((120, 50), GREEN), ((139, 59), GREEN),
             ((100, 60), BLUE), ((119, 69), BLUE), ((120, 60), WHITE), ((139, 69), WHITE),
             ((99, 50), (0, 0, 0)), ((140, 69), (0, 0, 0)), ((100, 70), (0, 0, 0))]
    # Scaled by 2 at (300, 200): 80 x 40.
    cases += [((300, 200), RED), ((339, 219), RED), ((340, 200), GREEN), ((300, 220), BLUE),
              ((379, 239), WHITE), ((380, 239), (0, 0, 0)), ((379, 240), (0, 0, 0))]
    wrong = [(xy, at(*xy), want) for xy, want in cases if at(*xy) != want]
    assert not wrong, wrong
    run.quit_chord()
    assert run.wait_exit() == 0


FRAME = re.compile(r"^F (\d+) mouse (\d+) (\d+) (\d) flags (\d) (\d) (\d) (\d) (\d) (\d)$", re.M)


def test_click_on_an_image_reaches_the_script_through_its_flags(run):
    start(run)
    run.move(110, 55)
    time.sleep(0.3)
    run.click(110, 55, hold=0.2)
    time.sleep(0.4)
    rows = [tuple(int(g) for g in m.groups()) for m in FRAME.finditer(run.output())]
    hovered = [r for r in rows if r[9] == 1]
    assert hovered, rows[-3:]
    pressed = [i for i, r in enumerate(rows) if r[4] == 1]
    released = [i for i, r in enumerate(rows) if r[5] == 1]
    assert len(pressed) == 1 and len(released) == 1, (pressed, released)
    down = next(i for i, r in enumerate(rows) if r[3] == 1)
    # The flags come from the previous frame's sprite update: one frame after the press.
    assert pressed[0] == down + 1, (down, pressed)
    assert released[0] > pressed[0]
    run.quit_chord()
    assert run.wait_exit() == 0


if __name__ == "__main__":
    harness.main(test_catalogue_counts_every_staged_file_and_no_gl_error,
                 test_images_show_upright_at_their_place_and_scale,
                 test_click_on_an_image_reaches_the_script_through_its_flags)
