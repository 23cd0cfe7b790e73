"""A story writer's first runs: a story with a mistake of each kind, run with the shipped
story scripts. Each mistake shows as one line on screen naming its story line (and in
stdout), the rest of the story runs, and the first passage stands where every later one
does. The same story as a writer's own (currentMod.yonde beside the shipped story), saved by
an editor that puts a byte-order mark first, reports the same mistakes and nothing more, and
a digit pressed with Ctrl held picks a replay slot, not a choice. A writer's story whose
scripts never return is stopped after the run limit with a message that says so (with its
story line where it has one), and the story goes on and quits; so is one whose every turn is a
slow call or whose match backtracks, and a finalizer at exit that loops so does not hold the
quit. Started without a display,
the program says so and ends with status 1; asking for SDL's off-screen driver on purpose
still runs the story."""
import os
import time

import harness
from test_story import screen, wait_for_screen

MAIN_TEXT_TINT = (223, 249, 255)    # white glyphs times the main-text tint
PANEL_PROBE_X = 44                  # left of the panel text, right of the panel's edge
MESSAGE_LINE = 22                   # line height of the message font
PANEL_PADDING = 20                  # a panel is its text's height plus this
DISMISS = (640, 20)                 # a click here takes the top message panel away
LIGHTHOUSE_PROBE = (1056 + 100, 586 + 50)   # a white band of the tower

# What the fixture story's mistakes print, in the order they come: the load-time checks
# (with the byte warnings of line 22 before them), then entering the first passage.
AT_LOAD = [
    "Message: Warning: character (ascii -61) on line 22 is invalid and is going to be replaced by _",
    "Message: Warning: character (ascii -87) on line 22 is invalid and is going to be replaced by _",
    "Message: Story line 3: @start names begining, which is no passage",
    "Message: Story line 4: text outside a passage is not shown (a passage begins with @passage NAME)",
    "Message: Story line 13: @choice leads to leter, which is no passage",
    "Message: Story line 15: @script does not parse: SyntaxError: ",
    "Message: Story line 30: passage ending is defined again (first at line 27)",
]
ON_ENTRY = [
    "Message: Story line 7: @picture shows lantern, which is no image",
    "Message: Story line 11: @picture shows photo, which is a JPEG: only PNG pictures are read",
    "Message: Story line 16: ReferenceError: identifier 'undefinedFunction' undefined",
]


def is_panel(p):
    return p[0] > 30 and p[0] > p[1] + 20   # the panels' dark red


def panels(px):
    """(top, height) of each message panel on screen, top to bottom."""
    found, top = [], None
    for y in range(0, 721):
        on = y < 720 and is_panel(px(PANEL_PROBE_X, y))
        if on and top is None:
            top = y
        elif not on and top is not None:
            found.append((top, y - top))
            top = None
    return found


def panel_lines(px):
    """Text lines of each message panel on screen, top to bottom, from the panels' heights."""
    return [(h - PANEL_PADDING) / MESSAGE_LINE for _, h in panels(px)]


def title_row(px):
    """The first pixel row of the main text: the passage's title (both titles of the story begin with "The")."""
    for y in range(0, 200):
        if any(px(x, y) == MAIN_TEXT_TINT for x in range(64, 700)):
            return y
    return None


def dismiss_messages(run):
    for _ in range(4):
        if not panel_lines(screen(run)):
            return
        run.click(*DISMISS)
        time.sleep(0.3)
    raise harness.HarnessError("the message panels did not go away on a click")


def lines_in_order(out, expected):
    at = 0
    for line in expected:
        found = out.find("\n" + line, at)
        assert found >= 0, "%r missing or out of order\n%s" % (line, out)
        at = found + 1
    return at


def test_each_mistake_shows_its_story_line_and_the_story_runs(run):
    run.stage(fixture="story_mistakes", shipped=("shader", "fonts", "info", "sound")).start()
    run.wait_for_window()
    run.wait_for_output("the script after the mistakes ran")
    # One panel for the burst at load, one for entering the passage; a line per mistake.
    wait_for_screen(run, lambda px: panel_lines(px) == [len(AT_LOAD), len(ON_ENTRY)])
    wait_for_screen(run, lambda px: min(px(*LIGHTHOUSE_PROBE)) > 150)   # the lighthouse fades in
    out = run.output()
    lines_in_order(out, AT_LOAD + ON_ENTRY)
    for line in AT_LOAD + ON_ENTRY:
        assert out.count(line) == 1, (line, out)
    # The console line of the missing picture stays; the rest of the passage ran around the mistakes.
    assert "msg: addImage_internal: no image named lantern" in out, out
    assert out.index("the script before the mistakes ran") < out.index("Story line 16")
    assert out.index("Story line 16") < out.index("the script after the mistakes ran")
    assert "Got js Error" not in out and "eval failed" not in out, out

    # The misspelt choice still leads nowhere, now said on screen too; the story stays where it is.
    dismiss_messages(run)
    first = title_row(screen(run))
    assert first is not None, "no main text"
    run.key("2")
    run.wait_for_output("msg: Failed to find passage leter")
    run.wait_for_output("Message: There is no passage leter: the story stays where it is")
    wait_for_screen(run, lambda px: panel_lines(px) == [1])
    dismiss_messages(run)
    assert title_row(screen(run)) == first

    # A later passage and the first one again: every title on the same row.
    run.key("1")
    time.sleep(0.5)
    later = title_row(screen(run))
    run.key("1")
    run.wait_for_output("(?s)the script after the mistakes ran.*the script after the mistakes ran")
    # The passage's own mistakes are shown again on entering it; the load-time ones are not.
    wait_for_screen(run, lambda px: panel_lines(px) == [len(ON_ENTRY)])
    dismiss_messages(run)
    again = title_row(screen(run))
    assert first == later == again, (first, later, again)
    out = run.output()
    for line in ON_ENTRY:
        assert out.count(line) == 2, (line, out)
    for line in AT_LOAD:
        assert out.count(line) == 1, (line, out)

    run.quit_chord()
    assert run.wait_exit() == 0


def test_own_story_with_a_byte_order_mark_and_ctrl_digits(run):
    story = os.path.join(run.source, "tests", "fixtures", "story_mistakes", "assets", "info", "main.yonde")
    with open(story, "rb") as f:
        mod = b"\xef\xbb\xbf" + f.read()
    with open(os.path.join(os.path.dirname(story), "pictures", "photo.jpg"), "rb") as f:
        photo = f.read()
    run.stage_shipped()
    run.stage(shipped=(), assets={"info/pictures/photo.jpg": photo}, files={"currentMod.yonde": mod}).start()
    run.wait_for_window()
    run.wait_for_output("the script after the mistakes ran")
    time.sleep(0.3)
    out = run.output()
    # The mark is not part of the story: no warnings for it, the comment on line 1 is a comment.
    assert "ascii -17" not in out and "ascii -69" not in out and "ascii -65" not in out, out
    assert "Story line 1:" not in out, out
    lines_in_order(out, AT_LOAD + ON_ENTRY)
    for line in AT_LOAD + ON_ENTRY:
        assert out.count(line) == 1, (line, out)
    assert "Got js Error" not in out and "eval failed" not in out, out

    # Ctrl+1 picks replay slot 1 and leaves the first choice alone; a plain 1 takes it.
    run.ctrl_tap("1")
    run.wait_for_output("Switched to replay slot 1")
    time.sleep(0.5)
    assert "entered the later passage" not in run.output(), run.output()
    run.key("1")
    run.wait_for_output("entered the later passage")
    run.quit_chord()
    assert run.wait_exit() == 0


STOP = "RangeError: the script ran for 5 s without returning: is there a loop that never ends?"


def stopped_in_a_line_then_in_a_frame(run, mod, story_line, after):
    """Runs the mod whose @script line story_line never returns and whose next line prints
    after; then takes choice 1, whose frame update never returns, and choice 1 again, to the
    calm passage. Each stop is told once, on screen too. Returns the output."""
    run.stage_shipped()
    run.stage(shipped=(), files={"currentMod.yonde": mod}).start()
    run.wait_for_window()
    # The @script line's loop: stopped, told with its story line; the lines after it run.
    run.wait_for_output(after, timeout=40)
    out = run.output()
    stopped_line = "Message: Story line %d: " % story_line + STOP
    assert out.count(stopped_line) == 1, out
    assert out.index(stopped_line) < out.index(after)
    assert "Got js Error" not in out, out
    wait_for_screen(run, lambda px: panel_lines(px) == [1] and title_row(px) is not None)
    dismiss_messages(run)

    # A frame's update that never returns: stopped, told through the error hook on screen.
    run.key("1")
    run.wait_for_output("Message: Error: " + STOP, timeout=40)
    wait_for_screen(run, lambda px: panel_lines(px) == [1])
    out = run.output()
    assert out.count("Got js Error: " + STOP) == 1, out

    # The story goes on.
    dismiss_messages(run)
    run.key("1")
    run.wait_for_output("entered the calm passage")
    return run.output()


def test_scripts_that_never_return_are_stopped_and_the_story_goes_on(run):
    with open(os.path.join(run.source, "tests", "fixtures", "endless_scripts", "currentMod.yonde"), "rb") as f:
        mod = f.read()
    out = stopped_in_a_line_then_in_a_frame(run, mod, 8, "the script after the loop ran")
    assert out.index("the script before the loop ran") < out.index("Message: Story line 8: " + STOP), out
    run.quit_chord()
    assert run.wait_exit() == 0, run.output()


# Each turn of a loop one call of 7 ms (an indexOf of a missing character in 8M of text, built
# by doubling so that building it makes no call), and a match that backtracks for 16 s before
# the interpreter's own step limit: the clock stops both, and a finalizer at exit that loops so.
SLOW_CALLS = b"""@passage first
The First Passage

Each turn of this passage's loop is one slow call.
@script var big = "zz"; for (var i = 0; i < 22; i++) big += big;
@script for (;;) big.indexOf("q");
@script print("the script after the slow loop ran")
@choice stall Stall the next frame on a match

@passage stall
The Stalling Passage
@script var frameUpdate = __update; __update = function () { __update = frameUpdate; /(a+)+$/.test("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"); };
@script var held = {}; Duktape.fin(held, function () { print("the finalizer began"); for (;;) big.indexOf("q"); });
@choice calm Go on

@passage calm
The Calm Passage
@script print("entered the calm passage")
"""


def test_slow_calls_and_a_backtracking_match_are_stopped_and_the_quit_is_not_held(run):
    # In a passage's @script line, then in a frame's update (with the time limit's words, not
    # the step limit's).
    out = stopped_in_a_line_then_in_a_frame(run, SLOW_CALLS, 6, "the script after the slow loop ran")
    assert "step limit" not in out, out

    # Ctrl+Q ends the program though the finalizer at exit loops.
    run.quit_chord()
    assert run.wait_exit(timeout=30) == 0, run.output()
    out = run.output()
    assert out.index("the finalizer began") < out.index(
        "A script finalizer (Duktape.fin) was still running at exit after 5 s: it was stopped"), out


def test_no_display_says_so_and_ends_with_status_one(run):
    run.stage(fixture="story_mistakes", shipped=("shader", "fonts", "info", "sound")).start(display=False)
    assert run.wait_exit() == 1, run.output()
    out = run.output()
    assert "No display could be opened" in out, out
    assert "Assert failed at engine/src/sdl2_platform.cpp line " in out, out
    assert "Maybe set" not in out, out


def test_offscreen_driver_asked_for_runs_the_story(run):
    run.stage(fixture="story_mistakes", shipped=("shader", "fonts", "info", "sound"))
    run.start(display=False, env={"SDL_VIDEODRIVER": "offscreen"})
    run.wait_for_output("the script after the mistakes ran")
    time.sleep(0.5)
    assert run.proc.poll() is None, run.output()
    assert "No display could be opened" not in run.output()


if __name__ == "__main__":
    harness.main(test_each_mistake_shows_its_story_line_and_the_story_runs,
                 test_own_story_with_a_byte_order_mark_and_ctrl_digits,
                 test_scripts_that_never_return_are_stopped_and_the_story_goes_on,
                 test_slow_calls_and_a_backtracking_match_are_stopped_and_the_quit_is_not_held,
                 test_no_display_says_so_and_ends_with_status_one,
                 test_offscreen_driver_asked_for_runs_the_story)
