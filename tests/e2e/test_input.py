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


def key_a_states(run):
    states = [f[1] for f in frames(run)]
    first = states.index(1)
    return states[first - 1:]


def test_key_tap_within_one_poll_is_seen_on_four_frames(run):
    start(run)
    with run.paused():
        run.key("a")
    time.sleep(0.5)
    assert key_a_states(run)[:6] == [3, 1, 2, 4, 3, 3], key_a_states(run)
    run.quit_chord()
    assert run.wait_exit() == 0


def test_held_key_is_pressed_until_released(run):
    start(run)
    run.key_down("a")
    time.sleep(0.3)
    run.key_up("a")
    time.sleep(0.3)
    states = key_a_states(run)
    assert states[:3] == [3, 1, 2], states
    after = states[states.index(4):]
    assert after[:3] == [4, 3, 3], states
    assert set(states[2:states.index(4)]) == {2}, states
    run.quit_chord()
    assert run.wait_exit() == 0


def click_checks(run):
    seen = frames(run)
    assert sum(f[5] for f in seen) == 1, "one just-down frame"
    assert sum(f[6] for f in seen) == 1, "one just-up frame"
    down = next(i for i, f in enumerate(seen) if f[5] == 1)
    assert seen[down][2:5] == (100, 200, 1), seen[down]
    up = next(i for i, f in enumerate(seen) if f[6] == 1)
    assert up > down and seen[up][4] == 0, (seen[down], seen[up])
    return down, up


def test_click_sets_position_and_one_frame_edges(run):
    start(run)
    run.move(100, 200)
    time.sleep(0.2)
    run.click(100, 200, hold=0.3)
    time.sleep(0.5)
    down, up = click_checks(run)
    assert up - down > 3
    run.quit_chord()
    assert run.wait_exit() == 0


def test_click_within_one_poll_is_not_lost(run):
    start(run)
    run.move(100, 200)
    time.sleep(0.2)
    with run.paused():
        run.xdotool("click", 1)
    time.sleep(0.5)
    down, up = click_checks(run)
    assert up == down + 1
    run.quit_chord()
    assert run.wait_exit() == 0


if __name__ == "__main__":
    harness.main(test_sixty_frames_take_about_a_second, test_key_tap_within_one_poll_is_seen_on_four_frames,
                 test_held_key_is_pressed_until_released, test_click_sets_position_and_one_frame_edges,
                 test_click_within_one_poll_is_not_lost)
