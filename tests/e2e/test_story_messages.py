"""A writer's own story (currentMod.yonde beside the shipped story) with the mistakes that only
the running story finds: each is said on screen through the story's msg, not only in the
terminal. At load: a @script line that leaves a brace for the next line, a choice to no
passage, more choices than a passage shows. While it runs: a picture refused for its size, a
WAV file named .ogg, gotoPassage of a name that differs in case, a choice to no passage, a
passage taller than the main text. The keypad's digits pick choices as the row's digits do.
A story of 100,000 passages opens its first passage and says once how many it has and keeps."""
import os
import time

import harness
from test_story import screen, wait_for_screen
from test_story_feedback import panel_lines

FIXTURE = os.path.join("tests", "fixtures", "story_messages")
SHOWN = "Message: "   # the shipped msg prints each text it shows
PASSAGES = 50000      # of the large generated story

AT_LOAD = [
    "Story line 9: @script does not parse: a @script line must be a whole statement (or block) on its own line, "
    "and this one opens { without closing it",
    "Story line 10: @script does not parse: a @script line must be a whole statement (or block) on its own line, "
    "and this one closes } that it did not open",
    "Story line 12: @choice leads to nowhere, which is no passage",
    "Story line 123: a passage shows at most 6 choices: this one is left out",
]
ON_ENTRY = [
    "Story line 7: @picture shows huge, which is refused: it is 8000 x 8000 pixels, and a picture may have sides to ",
    "playEffect_internal: assets/sound/bell.ogg is not an Ogg Vorbis file (it is a WAV file): "
    "the sound bell did not play",
    "There is no passage Locked, but there is locked: passage names are matched case for case",
]


def shown_lines(out):
    return [line[len(SHOWN):] for line in out.splitlines() if line.startswith(SHOWN)]


def count_shown(out, start):
    return sum(1 for line in shown_lines(out) if line.startswith(start))


def stage_own_story(run, story, fixture="story_messages"):
    run.stage_shipped()
    run.stage(fixture=fixture, shipped=(), files={"currentMod.yonde": story}).start()
    run.wait_for_window()


def test_mistakes_found_while_the_story_runs_are_said_on_screen(run):
    with open(os.path.join(run.source, FIXTURE, "currentMod.yonde"), "rb") as f:
        stage_own_story(run, f.read())
    run.wait_for_output("entered the first passage")
    time.sleep(0.3)
    out = run.output()
    for line in AT_LOAD + ON_ENTRY:
        assert count_shown(out, line) == 1, (line, out)
    assert "invalid try" not in out, out
    wait_for_screen(run, lambda px: len(panel_lines(px)) > 0)

    # A choice to no passage: said on screen; the story stays where it is.
    run.key("1")
    run.wait_for_output(SHOWN + "There is no passage nowhere: the story stays where it is")
    # A passage taller than the main text: named, once.
    run.key("2")
    run.wait_for_output("entered the tall passage")
    run.wait_for_output(SHOWN + "Passage tall is taller than the main text can show \\(\\d+ rows of text, and it holds "
                        "2048\\): only its first part shows")
    # The keypad's 1 takes the first choice, as the 1 above the letters does.
    run.key("KP_1")
    run.wait_for_output("entered the many passage")
    # The seventh choice was left out at load: its digit does nothing.
    run.key("7")
    time.sleep(0.5)
    run.key("1")
    run.wait_for_output("(?s)entered the first passage.*entered the first passage")
    out = run.output()
    assert out.count("entered the tall passage") == 1, out
    assert count_shown(out, "Passage tall is taller") == 1, out
    assert "Got js Error" not in out and "eval failed" not in out, out
    run.quit_chord()
    assert run.wait_exit() == 0


SPANS = "font spans don't nest (a <big> inside <small> ends the small span, and its </big> ends both)"
UNDRAWN = "the fonts draw ASCII and the em dash, and leave the rest out (said once)"
QUIET_AT_LOAD = [
    "Story line 5: </small> closes nothing, so the reader sees it as text: " + SPANS,
    "Story line 8: @picture lamp finds 2 pictures and shows assets/bakery/lamp.png (the shortest path), "
    "not assets/info/pictures/lamp.png, on story lines 8 and 19",
    "Story line 15: passage alley is empty: it has no text and no choices, so a reader who comes to it sees an "
    "empty page with no way on",
]
QUIET_OFF_SCREEN = "Story line 6: @picture bakery-fox at 1400, 900 lies wholly outside the window (1280 x 720 pixels; " \
                   "the picture is 48 x 40): nothing of it shows"
QUIET_CASE = "Story line 7: @picture shows Bakery-sign, which is no image, but there is assets/bakery/bakery-sign.png: " \
             "picture names are matched case for case"
QUIET_ON_ENTRY = [
    QUIET_OFF_SCREEN,
    QUIET_CASE,
    "append_internal was given a text with characters the fonts cannot draw, the first \u00eb (U+00EB): " + UNDRAWN,
    "playMusic_internal: no sound matches Bakery-night, but there is assets/sound/bakery-night.ogg: "
    "sound names are matched case for case",
]


def test_mistakes_that_passed_without_a_word_are_said(run):
    # A night shift in a bakery: a dead end, a closing tag left over and a picture name shared by
    # two lines at load; on entering, a picture off the window, names that differ only in case and
    # a script's text the fonts cannot draw. The ending (text, no choices) says nothing.
    with open(os.path.join(run.source, "tests", "fixtures", "story_silent_mistakes", "currentMod.yonde"), "rb") as f:
        stage_own_story(run, f.read(), fixture="story_silent_mistakes")
    run.wait_for_output("entered the hall")
    time.sleep(0.3)
    out = run.output()
    for line in QUIET_AT_LOAD + QUIET_ON_ENTRY:
        assert count_shown(out, line) == 1, (line, out)
    at = out.index(SHOWN + QUIET_AT_LOAD[0])
    for line in QUIET_AT_LOAD[1:] + QUIET_ON_ENTRY:   # in story order, those at load first
        at = out.index(SHOWN + line, at + 1)
    wait_for_screen(run, lambda px: len(panel_lines(px)) > 0)

    # A picture only just left of the window, by its own width, is off it too.
    run.key("2")
    run.wait_for_output("entered the counter")
    run.wait_for_output(SHOWN + "Story line 20: @picture bakery-fox at -48, 100 lies wholly outside the window "
                        "\\(1280 x 720 pixels; the picture is 48 x 40\\): nothing of it shows")
    # Back in the hall: the name in the wrong case is said again, as any picture that is not
    # there; the picture off the window and the script's text were said once.
    run.key("1")
    run.wait_for_output("(?s)entered the hall.*entered the hall")
    time.sleep(0.3)
    out = run.output()
    assert count_shown(out, QUIET_CASE) == 2, out
    assert count_shown(out, QUIET_OFF_SCREEN) == 1, out
    assert count_shown(out, "append_internal was given a text") == 1, out
    assert "passage closing" not in out and "passage counter is" not in out and "passage hall is" not in out, out
    assert "Got js Error" not in out and "eval failed" not in out, out
    run.quit_chord()
    assert run.wait_exit() == 0


def test_a_story_of_50000_passages_opens_and_says_once_what_it_keeps(run):
    # A converter whose work grows faster than the story never opens this within the wait (10,000
    # passages took 22 s so); the benchmark suite measures 100,000.
    story = "".join("@passage p%d\n<big>Passage %d</big>\n\nThe lamp burns low in room %d.\n@choice p%d Go on\n"
                    "@script print(\"entered p%d\");\n\n" % (i, i, i, i + 1, i) for i in range(PASSAGES))
    stage_own_story(run, story)
    run.wait_for_output("entered p0", timeout=120)
    message = run.wait_for_output(SHOWN + "Story line \\d+: the story has " + str(PASSAGES) +
                                  " passages and (\\d+) of them are kept "
                                  "\\(the runtime keeps 4096 passages, (\\d+) of them from the story loaded before\\): "
                                  "passage p(\\d+) and the (\\d+) after it are left out")
    kept, before, first_left, after = (int(g) for g in message.groups())
    assert kept + before == 4096 and first_left == kept and after == PASSAGES - kept - 1, message.group(0)
    out = run.output()
    assert out.count("the story has %d passages" % PASSAGES) == 1, out
    assert "Too many passages" not in out and "Code was" not in out, out
    # The passages kept run; the story goes on and quits as any other.
    run.key("1")
    run.wait_for_output("entered p1")
    run.quit_chord()
    assert run.wait_exit() == 0


if __name__ == "__main__":
    harness.main(test_mistakes_found_while_the_story_runs_are_said_on_screen,
                 test_mistakes_that_passed_without_a_word_are_said,
                 test_a_story_of_50000_passages_opens_and_says_once_what_it_keeps)
