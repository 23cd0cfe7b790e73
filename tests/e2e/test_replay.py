"""Replays end to end: Ctrl held with a key-down while a letter is tapped, over a story that
prints the pointer's clicks with a random draw (tests/fixtures/story_runtime with its own
info/main.yonde). Records, plays back the same lines, checks the saved file, shipped replays
with the cursor on screen, a replay ending with the button down, the missing-file path and the
Ctrl+Q selection."""
import ctypes
import re
import struct
import time

import harness

STORY = ('function onFrame() {\n'
         '  if (mouseJustDown) print("down " + mouseX + " " + mouseY + " " + rnd_internal());\n'
         '  if (mouseJustUp) print("up " + mouseX + " " + mouseY);\n'
         '}\n')
POINTER_LINE = re.compile(r"^(?:down|up) .*$", re.M)
NO_REPLAYS = "No replays in assets/info/replay/"


def running(run, assets=None):
    files = {"info/main.yonde": STORY}
    files.update(assets or {})
    run.stage(fixture="story_runtime", assets=files).start()
    run.wait_for_window()
    run.wait_for_output(r"frame 2 ")


def pointer_lines(text):
    return POINTER_LINE.findall(text)


def between(out, start, end):
    a = out.index(start)
    return out[a:out.index(end, a)]


def quit_cleanly(run):
    run.quit_chord()
    assert run.wait_exit() == 0
    assert "runtime error" not in run.errors(), run.errors()


def test_record_then_play_back_the_same_clicks_and_draws(run):
    running(run)
    run.ctrl_tap("r")
    seed = run.wait_for_output(r"^Started recording seed: (-?\d+) \(210\.9kb\)$").group(1)
    run.click(300, 400)
    time.sleep(0.2)
    run.click(900, 100)
    time.sleep(0.2)
    run.move(500, 500)
    time.sleep(0.2)
    with run.paused():   # pressed and released within one poll: still a click
        run.xdotool("mousedown", 1)
        run.xdotool("mouseup", 1)
    time.sleep(0.3)
    run.ctrl_tap("r")
    frames = int(run.wait_for_output(r"^Ending recording, got (\d+) frames$").group(1))
    run.wait_for_output(r"^Saving to replay0\.rpl$")

    run.move(10, 10)
    time.sleep(0.2)
    run.ctrl_tap("p")
    run.wait_for_output(r"^Started playback with seed %s$" % re.escape(seed))
    run.wait_for_output(r"^Replay over\.\nEnding playback$", timeout=frames / 30 + 10)
    out = run.output()
    recorded = pointer_lines(between(out, "Started recording", "Ending recording"))
    played = pointer_lines(between(out, "Started playback", "Replay over."))
    assert [l.split()[0] for l in recorded[:5]] == ["down", "up", "down", "up", "down"], recorded
    assert recorded[0].startswith("down 300 400 ") and recorded[2].startswith("down 900 100 "), recorded
    assert recorded[4].startswith("down 500 500 "), recorded
    assert played == recorded, (recorded, played)

    saved = open(run.path("replay0.rpl")).read().split("\n")
    assert saved[-1] == "" and len(saved) - 1 == 18003, len(saved)
    assert saved[:3] == ["1", str(frames), seed], saved[:3]
    assert "300 400 1" in saved[3:3 + frames]
    assert all(line == "0 0 0" for line in saved[3 + frames:-1])

    run.ctrl_tap("r")
    time.sleep(0.2)
    run.ctrl_tap("r")
    run.wait_for_output(r"^Saving to replay1\.rpl$")
    quit_cleanly(run)


def glibc_first_unit(seed):
    libc = ctypes.CDLL("libc.so.6")
    libc.srand(ctypes.c_uint(seed))
    draw = libc.rand() >> 16
    return struct.unpack("f", struct.pack("f", draw / 32767.0))[0]


def test_shipped_replay_plays_with_cursor_and_seed(run):
    hold = "1\n240\n777\n" + "400 300 1\n" * 120 + "800 500 0\n" * 120
    running(run, {"info/replay/hold.rpl": hold})
    run.ctrl_tap("e")
    run.wait_for_output(r"^Replay assets/info/replay/hold\.rpl selected \(Ctrl\+9 Ctrl\+p to play\)$")
    run.ctrl_tap("9")
    run.wait_for_output(r"^Switched to replay slot 9$")
    run.ctrl_tap("p")
    run.wait_for_output(r"^Started playback with seed 777$")
    r = float(run.wait_for_output(r"^down 400 300 (\S+)$").group(1))
    assert abs(r - glibc_first_unit(777)) < 1e-6, (r, glibc_first_unit(777))
    wx, wy, _, _ = run.window_geometry()
    _, w, _, rgb = run.screenshot("down.png")
    assert harness.pixel(rgb, w, wx + 400, wy + 300) == (255, 0, 0)
    assert harness.pixel(rgb, w, wx + 384, wy + 284) == (255, 0, 0)
    assert harness.pixel(rgb, w, wx + 416, wy + 300) != (255, 0, 0)
    run.wait_for_output(r"^up 800 500$")
    _, w, _, rgb = run.screenshot("up.png")
    assert harness.pixel(rgb, w, wx + 800, wy + 500) == (255, 255, 255)
    run.wait_for_output(r"^Replay over\.\nEnding playback$")
    quit_cleanly(run)


def test_a_replay_ending_with_the_button_down_clicks_nothing(run):
    held = "1\n60\n5\n" + "400 300 1\n" * 60
    running(run, {"info/replay/held.rpl": held})
    run.move(700, 300)
    time.sleep(0.2)
    run.ctrl_tap("e")
    run.ctrl_tap("9")
    run.ctrl_tap("p")
    run.wait_for_output(r"^down 400 300 \S+$")
    run.wait_for_output(r"^Replay over\.\nEnding playback$")
    time.sleep(0.3)
    after = run.output().split("Ending playback", 1)[1]
    assert pointer_lines(after) == [], after   # no release at the real pointer
    run.click(700, 300)
    run.wait_for_output(r"^up 700 300$")
    after = run.output().split("Ending playback", 1)[1]
    assert [l.split()[:3] for l in pointer_lines(after)] == [["down", "700", "300"], ["up", "700", "300"]], after
    quit_cleanly(run)


def test_missing_slot_in_a_fresh_run(run):
    running(run)
    run.ctrl_tap("3")
    run.ctrl_tap("p")
    run.wait_for_output(r"^Ending playback$")
    out = run.output()
    expected = ["Switched to replay slot 3", "File replay3.rpl doesn't exist", "Started playback with seed 0",
                "Replay over.", "Ending playback"]
    lines = [l for l in out.splitlines() if l in expected]
    assert lines == expected, lines
    quit_cleanly(run)


def test_ctrl_q_moves_the_selection_back_without_quitting(run):
    one = "1\n1\n5\n1 1 1\n"
    running(run, {"info/replay/a.rpl": one, "info/replay/b.rpl": one})
    run.key_down("q")
    time.sleep(0.2)
    with run.paused():   # Ctrl goes down in the poll that releases Q
        run.xdotool("keydown", "Control_L")
        run.xdotool("keyup", "q")
    run.wait_for_output(r"^Replay assets/info/replay/b\.rpl selected \(Ctrl\+9 Ctrl\+p to play\)$")
    time.sleep(0.3)
    run.key_up("Control_L")
    assert run.proc.poll() is None, "the program quit"
    quit_cleanly(run)


def test_no_shipped_replays_say_so(run):
    running(run)
    run.ctrl_tap("e")
    run.wait_for_output("^%s$" % re.escape(NO_REPLAYS))
    assert run.output().count(NO_REPLAYS) == 1
    quit_cleanly(run)


if __name__ == "__main__":
    harness.main(test_record_then_play_back_the_same_clicks_and_draws, test_shipped_replay_plays_with_cursor_and_seed,
                 test_a_replay_ending_with_the_button_down_clicks_nothing, test_missing_slot_in_a_fresh_run, test_ctrl_q_moves_the_selection_back_without_quitting,
                 test_no_shipped_replays_say_so)
