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


def stage_own_story(run, story):
    run.stage_shipped()
    run.stage(fixture="story_messages", shipped=(), files={"currentMod.yonde": story}).start()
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
                 test_a_story_of_50000_passages_opens_and_says_once_what_it_keeps)
