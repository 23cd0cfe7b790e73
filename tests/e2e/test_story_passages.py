"""A writer's own story (currentMod.yonde beside the shipped story) that goes wrong between its
passages. At load: a choice that leads only into the shipped story's passages, and a picture
name that the shipped picture and the writer's own both answer, each said with its story line.
While it runs: two passages that send the story to each other with gotoPassage, and one that
sends it to itself, are stopped with one message each, and the reader sees the passage it stopped
at with its choices; gotoPassage of a name that is not there says what it was given; a passage
taller than the main text scrolls to its last whole line and no further. A passage whose lines go
on after a jump, and add to the page of the passage the jump led to, is told so once, with both
passages and the story line of the jump."""
import os
import re
import time

import harness
from test_story import screen, wait_for_screen
from test_story_feedback import MAIN_TEXT_TINT, dismiss_messages, panel_lines

FIXTURE = os.path.join("tests", "fixtures", "story_passages", "currentMod.yonde")
SHOWN = "Message: "                # the shipped msg prints each text it shows
VISIBLE = 576                      # rows of the main text on screen
BEFORE = ", a passage of the story loaded before this one, not of this story"
TWO_BOATS = ("@picture boat finds 2 pictures and shows assets/info/pictures/boat.png (the shortest path), "
             "not assets/mystory/pictures/boat.png")
CIRCLE = "passages harbour and quay send the story to each other with gotoPassage: it stops at quay"
ITSELF = "passage lantern sends the story to itself with gotoPassage: it stops at lantern"
NO_NAME = "gotoPassage needs the name of a passage, and it was given undefined: the story stays where it is"
WENT_ON = ('passage camp went on after gotoPassage("starve") at story line %d, and added text and a choice to '
           'passage lost: put the lines after it under an else')


def story_line(text, start):
    """The number of the fixture's first line that begins with start."""
    for number, line in enumerate(text.splitlines(), 1):
        if line.startswith(start):
            return number
    raise AssertionError("no line " + start)


def count_shown(out, text):
    return sum(1 for line in out.splitlines() if line == SHOWN + text)


def text_rows(px):
    """The screen rows of the main text column that show lit glyph pixels of the main text."""
    return [y for y in range(0, VISIBLE + 10) if any(px(x, y) == MAIN_TEXT_TINT for x in range(64, 700, 2))]


def back_to_the_pier(run, times):
    run.key("1")
    run.wait_for_output("(?s)" + ".*".join(["entered the pier"] * times))


def test_circles_missing_names_borrowed_names_and_the_end_of_a_tall_passage(run):
    with open(os.path.join(run.source, FIXTURE)) as f:
        story = f.read()
    with open(os.path.join(run.source, "assets", "info", "pictures", "boat.png"), "rb") as f:
        boat = f.read()
    run.stage_shipped()
    run.stage(shipped=(), assets={"mystory/pictures/boat.png": boat}, files={"currentMod.yonde": story}).start()
    run.wait_for_window()
    run.wait_for_output("entered the pier")
    time.sleep(0.3)
    out = run.output()
    home = "Story line %d: @choice leads to home" % story_line(story, "@choice home") + BEFORE
    boats = "Story line %d: " % story_line(story, "@picture boat") + TWO_BOATS
    assert count_shown(out, home) == 1 and count_shown(out, boats) == 1, out
    assert "@choice leads to harbour" not in out, out

    # Two passages that send the story to each other: one message, and the quay with its choice.
    run.key("1")
    run.wait_for_output(SHOWN + CIRCLE)
    time.sleep(0.5)
    out = run.output()
    assert count_shown(out, CIRCLE) == 1, out
    assert "Got js Error" not in out and "Code was" not in out, out
    dismiss_messages(run)
    assert text_rows(screen(run)), "the quay's text is not shown"
    back_to_the_pier(run, 2)

    # A passage that sends the story to itself.
    run.key("2")
    run.wait_for_output(SHOWN + ITSELF)
    time.sleep(0.3)
    assert count_shown(run.output(), ITSELF) == 1, run.output()
    back_to_the_pier(run, 3)

    # A saved name that is gone: said on screen, and the passage's next line runs.
    run.key("5")
    run.wait_for_output(SHOWN + NO_NAME)
    run.wait_for_output("entered the save")
    back_to_the_pier(run, 4)

    # The notice scrolls to the end of what the main text holds: its last whole line stands at
    # the bottom of the text, and more turns of the wheel move nothing.
    run.key("3")
    run.wait_for_output("entered the notice")
    run.wait_for_output(SHOWN + "Passage notice is taller than the main text can show")
    dismiss_messages(run)
    run.move(640, 300)
    run.xdotool("click", "--repeat", "150", "--delay", "40", "5")
    time.sleep(0.5)
    rows = text_rows(screen(run))
    assert rows and rows[-1] > VISIBLE - 30, "the end of the text is not at the bottom: rows %s" % rows[-5:]
    assert rows[-1] < VISIBLE - 1, "the last line is cut by the bottom edge: rows %s" % rows[-5:]
    run.xdotool("click", "--repeat", "20", "--delay", "40", "5")
    time.sleep(0.5)
    assert text_rows(screen(run)) == rows, "the text moved past its end"
    assert not panel_lines(screen(run)), "no message for scrolling"

    assert "Got js Error" not in run.output() and "eval failed" not in run.output(), run.output()
    run.quit_chord()
    assert run.wait_exit() == 0


def test_lines_after_a_jump_are_told_once_naming_both_passages(run):
    with open(os.path.join(run.source, FIXTURE)) as f:
        story = f.read()
    run.stage_shipped()
    run.stage(shipped=(), files={"currentMod.yonde": story}).start()
    run.wait_for_window()
    run.wait_for_output("entered the pier")
    went_on = WENT_ON % story_line(story, "@script if (food == 0)")
    # The fixture's own load-time mistake goes first, so that the one panel later is the jump's
    wait_for_screen(run, lambda px: len(panel_lines(px)) >= 1)
    dismiss_messages(run)

    # The camp jumps to starve, which jumps on to lost; the camp's later lines run all the same
    # and write onto lost's page: said once, in the terminal and on screen.
    run.key("6")
    run.wait_for_output("entered the lost passage")
    run.wait_for_output(re.escape(SHOWN + went_on))
    wait_for_screen(run, lambda px: len(panel_lines(px)) == 1)
    dismiss_messages(run)

    # Back at the pier and into the camp again: the same lines run, and nothing more is said.
    run.key("1")
    run.wait_for_output("(?s)entered the pier.*entered the pier")
    run.key("6")
    run.wait_for_output("(?s)entered the lost passage.*entered the lost passage")
    time.sleep(0.5)
    out = run.output()
    assert count_shown(out, went_on) == 1, out
    assert out.count("msg: " + went_on) == 1, out
    assert "Got js Error" not in out and "eval failed" not in out, out
    run.quit_chord()
    assert run.wait_exit() == 0


if __name__ == "__main__":
    harness.main(test_circles_missing_names_borrowed_names_and_the_end_of_a_tall_passage,
                 test_lines_after_a_jump_are_told_once_naming_both_passages)
