"""A writer's edit of the shipped start script interConfig.js that leaves a syntax error in it.
The story cannot start, but the window is not left black and the terminal is not flooded: the
program says once, in the terminal and on a panel of its own (the script's msg is what is
missing), which file does not parse and at which line, and that __update is not a function;
the frames after that print nothing. The program still quits on the chord."""
import os
import re
import time

import harness
from test_story import wait_for_screen
from test_story_feedback import panel_lines

BROKEN_LINE = 16
NOT_PARSED = ("msg: Start script assets/info/interConfig.js does not parse at line %d: SyntaxError: "
              "unterminated string (line %d). None of it ran, so the story cannot start until it is mended"
              % (BROKEN_LINE, BROKEN_LINE))
NO_UPDATE = "msg: __update is undefined, not a function: the story's frames do nothing until a script defines it"
WATCHED = 3   # seconds of frames that must print nothing


def broken_inter_config(source):
    with open(os.path.join(source, "assets", "info", "interConfig.js")) as f:
        lines = f.read().split("\n")
    lines[BROKEN_LINE - 1] += ' "a string the writer did not close'
    return "\n".join(lines)


def test_a_start_script_that_does_not_parse_is_said_once_with_its_file_and_line(run):
    run.stage_shipped()
    run.stage(shipped=(), assets={"info/interConfig.js": broken_inter_config(run.source)}).start()
    run.wait_for_window()
    run.wait_for_output(re.escape(NO_UPDATE))

    # On screen: one panel at the top, holding both lines (the first wraps), in light text.
    px = wait_for_screen(run, lambda px: len(panel_lines(px)) == 1)
    assert panel_lines(px)[0] >= 3, panel_lines(px)
    text = [(x, y) for y in range(20, 60) for x in range(60, 700) if min(px(x, y)) > 150]
    assert text, "the panel holds no text"

    # Once in the terminal, and nothing more while the frames go on.
    said = run.output()
    time.sleep(WATCHED)
    out = run.output()
    assert out == said, out[len(said):][:2000]
    assert out.count(NOT_PARSED) == 1, out
    assert out.count(NO_UPDATE) == 1, out
    assert "'__update' undefined" not in out, out
    assert out.count("Got js Error") <= 2, out   # the story's one call into the missing script, and its msg

    run.quit_chord()
    assert run.wait_exit() == 0


if __name__ == "__main__":
    harness.main(test_a_start_script_that_does_not_parse_is_said_once_with_its_file_and_line)
