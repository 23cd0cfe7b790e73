"""Keys, pointer and the frame clock as a story's scripts see them."""
import re
import time

import harness

FRAME = re.compile(r"^F (\d+) keyA (\d) mouse (\d+) (\d+) (\d) (\d) (\d) wheel (-?\d+)$", re.M)


def frames(run):
    return [tuple(int(g) for g in m.groups()) for m in FRAME.finditer(run.output())]


def start(run):
    run.stage(fixture="probe").start()
    run.wait_for_window()
    run.wait_for_output("probe story loaded")
    run.wait_for_output(r"^F 5 ", timeout=20)


def test_sixty_frames_take_about_a_second(run):
    start(run)
    m0 = run.wait_for_output(r"frame 0 time (\d+\.\d{6})")
    m60 = run.wait_for_output(r"frame 60 time (\d+\.\d{6})", timeout=30)
    elapsed = float(m60.group(1)) - float(m0.group(1))
    assert 0.9 <= elapsed <= 1.6, elapsed
    run.quit_chord()
    assert run.wait_exit() == 0


def test_key_tap_is_seen_pressed_then_released(run):
    start(run)
    run.key("a")
    time.sleep(0.5)
    states = [f[1] for f in frames(run)]
    changes = [s for i, s in enumerate(states) if i == 0 or s != states[i - 1]]
    assert changes[-4:] == [1, 2, 4, 3], changes
    # Each of the edge states lasts exactly one frame.
    assert states.count(1) == 1 and states.count(4) == 1, states
    run.quit_chord()
    assert run.wait_exit() == 0


def test_click_sets_position_and_one_frame_edges(run):
    start(run)
    run.move(100, 200)
    time.sleep(0.2)
    run.xdotool("click", 1)   # press and release back to back
    time.sleep(0.5)
    seen = frames(run)
    at = [f for f in seen if f[2:4] == (100, 200)]
    assert at, seen[-5:]
    assert sum(f[5] for f in seen) == 1, "one just-down frame"
    assert sum(f[6] for f in seen) == 1, "one just-up frame"
    down = next(i for i, f in enumerate(seen) if f[5] == 1)
    assert seen[down][4] == 1 and seen[down][2:4] == (100, 200)
    run.quit_chord()
    assert run.wait_exit() == 0


if __name__ == "__main__":
    harness.main(test_sixty_frames_take_about_a_second, test_key_tap_is_seen_pressed_then_released,
                 test_click_sets_position_and_one_frame_edges)
