"""Story start-up, the frame step and shut-down with a fixture story whose scripts print
what the runtime gives them (tests/fixtures/story_runtime; each test writes info/main.yonde)."""
import re
import time

import harness


def start(run, story):
    files = {"info/main.yonde": story.encode("utf-8")} if story is not None else {}
    run.stage(fixture="story_runtime", assets=files).start()


def running(run, story):
    start(run, story)
    run.wait_for_window()
    run.wait_for_output(r"frame 2 ")


def quit_cleanly(run):
    run.quit_chord()
    assert run.wait_exit() == 0
    out = run.output()
    assert out.count("deinited") == 1, out
    assert out.rstrip().endswith("deinited"), out[-300:]
    return out


def test_start_up_order_prelude_and_frame_globals(run):
    running(run, 'print(gameWidth + "x" + gameHeight);\n')
    out = run.output()
    lines = out.splitlines()
    # Start scripts first, then the story through runMod, then the frames.
    order = [lines.index("start scripts ran"), lines.index('runMod got: print(gameWidth + "x" + gameHeight);'),
             lines.index("1280x720"), next(i for i, l in enumerate(lines) if l.startswith("frame 0 "))]
    assert order == sorted(order), order
    times = [float(t) for t in re.findall(r"^frame \d time (\d+\.\d{6}) streams 0$", out, re.M)]
    assert len(times) == 3 and times[0] < times[1] < times[2], out
    quit_cleanly(run)


def test_story_error_is_shown_through_msg_and_the_story_goes_on(run):
    running(run, 'var before = 1;\nthrow new Error("bad \\"quote\\" \\\\ here");\n')
    out = run.output()
    assert 'Got js Error: Error: bad "quote" \\ here' in out, out
    assert 'shown: Error: Error: bad "quote" \\ here | {"smallFont":true,"hugeTexture":true,"extraTime":20}' in out, out
    assert "Code was:\n" in out
    quit_cleanly(run)


def test_invalid_characters_are_warned_and_replaced(run):
    running(run, 'print("caf\u00e9 \u2014 it\u2019s");\n')
    out = run.output()
    warnings = re.findall(r"^shown: Warning: character \(ascii (-\d+)\) on line 1 is invalid", out, re.M)
    assert warnings == ["-61", "-87", "-30", "-128", "-103"], warnings
    assert "caf__ \u2014 it___s" in out, out
    quit_cleanly(run)


def test_throwing_update_reports_every_frame_and_frames_go_on(run):
    running(run, 'var n = 0;\nfunction onFrame() { n++; if (n % 2) throw new Error("odd frame " + n); '
                 'print("even frame " + n); }\n')
    time.sleep(1.0)
    out = run.output()
    errors = re.findall(r"^Got js Error: Error: odd frame (\d+)$", out, re.M)
    evens = re.findall(r"^even frame (\d+)$", out, re.M)
    assert len(errors) > 20 and len(evens) > 20, (len(errors), len(evens))
    # One report per failing frame, none skipped.
    assert [int(e) for e in errors[:10]] == list(range(1, 21, 2)), errors[:10]
    quit_cleanly(run)


def test_missing_story_file_ends_with_status_one(run):
    start(run, None)
    assert run.wait_exit() == 1
    out = run.output()
    assert "Failed to find story file info/main.yonde" in out, out
    assert re.search(r"^Assert failed at \S+ line \d+$", out, re.M), out
    assert "start scripts ran" in out


def test_passages_entered_from_the_frame(run):
    running(run, 'addPassage("a", "print(\\"in a\\"); gotoPassage_internal(\\"b\\");");\n'
                 'addPassage("b", "print(\\"in b\\");");\n'
                 'function onFrame() { if (frame === 5) { gotoPassage_internal("a"); gotoPassage_internal("c"); } }\n')
    m = run.wait_for_output(r"in a\nin b\nmsg: Failed to find passage c\n\n")
    assert m
    quit_cleanly(run)


if __name__ == "__main__":
    harness.main(test_start_up_order_prelude_and_frame_globals,
                 test_story_error_is_shown_through_msg_and_the_story_goes_on,
                 test_invalid_characters_are_warned_and_replaced,
                 test_throwing_update_reports_every_frame_and_frames_go_on,
                 test_missing_story_file_ends_with_status_one,
                 test_passages_entered_from_the_frame)
