"""The shipped default story: its first passage, clicking a choice, scrolling, quitting."""
import os
import subprocess
import time

import harness

BAD_LINES = ("eval failed", "Got js Error", "gl error:")
MAIN_TEXT_TINT = (223, 249, 255)          # white glyphs times the main-text tint
FIRST_CHOICE = (150, 598)                 # "1. Climb to the lantern room ..."
THIRD_CHOICE = (150, 682)                 # "3. Read the logbook first"
LAMP_PROBE = (1056 + 85, 586 + 45)        # a point of the lamp body in the lamp picture


def screen(run):
    _, w, h, rgb = run.screenshot()
    ox, oy, _, _ = run.window_geometry()
    return lambda x, y: harness.pixel(rgb, w, ox + x, oy + y)


def lit(p):
    return max(p) > 40


def wait_for_screen(run, test, timeout=20):
    """Screenshots until test(px) holds; returns that screen."""
    deadline = time.time() + timeout
    while True:
        px = screen(run)
        if test(px):
            return px
        if time.time() > deadline or run.proc.poll() is not None:
            raise harness.HarnessError("the screen never showed what was expected\n" + run.output())
        time.sleep(0.2)


def shows_main_text(px):
    return any(px(x, y) == MAIN_TEXT_TINT for y in range(0, 100) for x in range(64, 400))


def shows_lamp(px):
    r, g, b = px(*LAMP_PROBE)
    return r > 150 and b < 150


def start(run):
    run.stage_shipped().start()
    run.wait_for_window()
    wait_for_screen(run, shows_main_text)
    time.sleep(1.0)   # the first passage's picture fades in


def quit_cleanly(run):
    run.quit_chord()
    assert run.wait_exit() == 0
    out = run.output()
    assert out.count("deinited") == 1, out
    for bad in BAD_LINES:
        assert bad not in out, out


def main_text_rows(px):
    """Lit pixels per row of the main-text area."""
    return [sum(1 for x in range(64, 1216, 2) if lit(px(x, y))) for y in range(0, 576)]


def test_first_passage_shows_tinted_clipped_text(run):
    start(run)
    px = screen(run)
    tinted = sum(1 for y in range(0, 576) for x in range(60, 1216) if px(x, y) == MAIN_TEXT_TINT)
    assert tinted > 200, tinted
    # The text starts at x 64 and nothing of it stands left of that.
    assert not any(lit(px(x, y)) for y in range(0, 576) for x in range(0, 62)), "text left of x 64"
    # The clip rectangle ends at 576; the choices begin below 584.
    assert not any(lit(px(x, y)) for y in range(576, 584) for x in range(0, 1280)), "text below the clip"
    quit_cleanly(run)


def test_click_on_a_choice_enters_the_next_passage(run):
    start(run)
    before = main_text_rows(screen(run))
    run.click(*FIRST_CHOICE)
    time.sleep(1.5)
    px = screen(run)
    assert shows_lamp(px), px(*LAMP_PROBE)   # the lamp picture replaced the tower
    assert main_text_rows(px) != before, "the main text did not change"
    quit_cleanly(run)


def drag(run, start, end, steps=6):
    """Press at start, move to end in steps across several frames, let go there."""
    run.move(*start)
    time.sleep(0.1)
    run.xdotool("mousedown", 1)
    time.sleep(0.1)
    for i in range(1, steps + 1):
        run.move(start[0] + (end[0] - start[0]) * i // steps, start[1] + (end[1] - start[1]) * i // steps)
        time.sleep(0.05)
    time.sleep(0.2)
    run.xdotool("mouseup", 1)
    time.sleep(1.0)   # a passage that this entered would have faded its picture in


def test_a_drag_that_ends_on_a_choice_takes_nothing(run):
    start(run)
    run.click(*THIRD_CHOICE)   # the logbook: long enough to scroll; its first choice lights the lamp
    time.sleep(1.0)
    run.wheel(up=False, times=8)
    time.sleep(0.3)
    # The reader scrolls back up by dragging the text down, and lets go over the first choice.
    drag(run, (640, 300), FIRST_CHOICE)
    assert not shows_lamp(screen(run)), "a drag from the text took the choice it ended on"
    # A press on the choice that is let go elsewhere takes nothing either, and leaves nothing
    # behind for the next drag that ends on it.
    drag(run, FIRST_CHOICE, (640, 300))
    drag(run, (640, 300), FIRST_CHOICE)
    assert not shows_lamp(screen(run)), "a drag took the choice an earlier press began on"
    # The choice still answers a click.
    run.click(*FIRST_CHOICE)
    wait_for_screen(run, shows_lamp)
    quit_cleanly(run)


def test_wheel_scrolls_a_long_passage_by_twenty_pixels(run):
    start(run)
    run.click(*THIRD_CHOICE)   # the logbook does not fit the 576 visible pixels
    time.sleep(1.0)
    before = main_text_rows(screen(run))
    run.wheel(up=False)
    time.sleep(0.5)
    after = main_text_rows(screen(run))
    # Rows moved up by exactly one wheel step.
    best = min(range(0, 41), key=lambda s: sum(abs(after[y] - before[y + s]) for y in range(0, 500)))
    assert best == 20, best
    quit_cleanly(run)


def test_dragging_the_text_scrolls_it_with_the_pointer(run):
    start(run)
    run.click(*THIRD_CHOICE)
    time.sleep(1.0)
    before = main_text_rows(screen(run))
    run.move(300, 300)
    time.sleep(0.1)
    run.xdotool("mousedown", 1)
    for y in range(290, 250, -10):
        time.sleep(0.05)
        run.move(300, y)
    time.sleep(0.3)
    run.xdotool("mouseup", 1)
    time.sleep(0.3)
    after = main_text_rows(screen(run))
    best = min(range(0, 81), key=lambda s: sum(abs(after[y] - before[y + s]) for y in range(0, 480)))
    assert best == 40, best
    quit_cleanly(run)


def test_story_warnings_show_on_screen(run):
    shipped = tuple(sorted(os.listdir(os.path.join(run.source, "assets"))))
    story = "@passage one\nIt\u2019s a test.\n@choice one Again\n".encode("utf-8")
    run.stage(shipped=shipped, assets={"info/main.yonde": story}).start()
    run.wait_for_window()
    # The message panels stand at the top, over the main text, in their dark red.
    wait_for_screen(run, lambda px: px(44, 14)[0] > 30 and px(44, 14)[0] > px(44, 14)[1] + 20)
    out = run.output()
    for value in (-30, -128, -103):
        line = "Message: Warning: character (ascii %d) on line 2 is invalid and is going to be replaced by _" % value
        assert line in out, out
    quit_cleanly(run)


def window_pixels(run):
    """The window's pixels as rows of RGB bytes."""
    _, w, _, rgb = run.screenshot()
    ox, oy, ww, wh = run.window_geometry()
    return [rgb[((oy + y) * w + ox) * 3:((oy + y) * w + ox + ww) * 3] for y in range(wh)]


TITLE_CARD_ROWS = range(290, 350)         # the opening title card, which fades out over seconds


def still_window(run, timeout=30):
    """The window once two screenshots half a second apart agree and the title card is gone."""
    deadline = time.time() + timeout
    last = window_pixels(run)
    while True:
        time.sleep(0.5)
        now = window_pixels(run)
        if now == last and not any(any(now[y]) for y in TITLE_CARD_ROWS):
            return now
        if time.time() > deadline:
            raise harness.HarnessError("the screen never kept still\n" + run.output())
        last = now


def test_a_still_screen_stays_as_drawn_and_follows_the_pointer(run):
    # A screen that has not changed is neither drawn nor swapped again: what shows must be what
    # drawing it would show, before and after a change.
    start(run)
    run.move(640, 450)   # over nothing
    still = still_window(run)
    run.move(*FIRST_CHOICE)
    lit_up = still_window(run)
    changed = [y for y in range(len(still)) if still[y] != lit_up[y]]
    assert changed and min(changed) >= 584 and max(changed) < 626, changed
    row = lit_up[FIRST_CHOICE[1]]
    assert b"\xff\xff\xff" in row[64 * 3:624 * 3], "the choice under the pointer is not lit"
    run.move(640, 450)
    assert still_window(run) == still, "the screen after the pointer left is not the one before it came"
    quit_cleanly(run)


COVER = (300, 20, 600, 280)               # x, y, width, height in the window: over the main text, off the pointer
ORANGE = (255, 165, 0)


def close_to(got, want):
    return all(abs(a - b) <= 8 for a, b in zip(got, want))


def test_a_still_screen_is_drawn_again_when_a_window_over_it_goes(run):
    # The program does not draw a still screen again on its own: when another window has been
    # over part of it and goes away, the window must show the still screen again, as it was.
    start(run)
    run.move(640, 450)   # over nothing, and off the cover
    still = still_window(run)
    ox, oy, _, _ = run.window_geometry()
    x, y, w, h = COVER
    cover = subprocess.Popen(["xlogo", "-geometry", "%dx%d+%d+%d" % (w, h, ox + x, oy + y), "-bg", "orange",
                              "-fg", "orange"], env=run.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 20
        # (while windows of two visuals are on screen, xwd's colours can be a few steps off)
        while not close_to(window_pixels(run)[y + h // 2][(x + w // 2) * 3:(x + w // 2 + 1) * 3], ORANGE):
            if time.time() > deadline:
                raise harness.HarnessError("the covering window never showed")
            time.sleep(0.2)
    finally:
        cover.terminate()
        cover.wait(timeout=10)
    deadline = time.time() + 10
    after = window_pixels(run)
    while after != still and time.time() < deadline:
        time.sleep(0.2)
        after = window_pixels(run)
    changed = [row for row in range(len(still)) if still[row] != after[row]]
    assert not changed, "rows that differ from the still screen once the cover went: %d to %d" % (
        min(changed), max(changed))
    quit_cleanly(run)


def test_backquote_prints_the_profile_line(run):
    start(run)
    run.key("grave")
    run.wait_for_output(r"JS: \d+\.\d\d CPP: \d+\.\d\d")
    quit_cleanly(run)


if __name__ == "__main__":
    harness.main(test_first_passage_shows_tinted_clipped_text, test_click_on_a_choice_enters_the_next_passage,
                 test_a_drag_that_ends_on_a_choice_takes_nothing, test_wheel_scrolls_a_long_passage_by_twenty_pixels,
                 test_dragging_the_text_scrolls_it_with_the_pointer, test_story_warnings_show_on_screen,
                 test_a_still_screen_stays_as_drawn_and_follows_the_pointer,
                 test_a_still_screen_is_drawn_again_when_a_window_over_it_goes, test_backquote_prints_the_profile_line)
