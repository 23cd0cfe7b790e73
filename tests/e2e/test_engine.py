"""The running window: start-up lines, window size and title, quitting."""
import harness

STARTUP = [
    "Windows leak check enabled",
    r"Asset system: +\d+mb",
    r"Renderer system: +\d+mb",
    r"Sprite system: +\d+mb",
    r"Tilemap system: +\d+mb",
    r"Sound system: +\d+mb",
    r"Engine total: \d+\.\d{3}",
    "Plat initing",
]


def test_startup_lines_and_window(run):
    run.stage_shipped().start()
    run.wait_for_window()
    run.wait_for_output("Maybe set")
    lines = run.output().splitlines()
    for i, pattern in enumerate(STARTUP):
        assert harness.re.fullmatch(pattern, lines[i]), "line %d: %r !~ %r" % (i, lines[i], pattern)
    # Only the swap-interval notice may stand between the platform's two lines.
    maybe = lines.index("Maybe set")
    assert all(l.startswith("Swap interval not set") for l in lines[len(STARTUP):maybe]), lines[:maybe + 1]
    x, y, w, h = run.window_geometry()
    assert (w, h) == (1280, 720), (w, h)
    run.quit_chord()
    assert run.wait_exit() == 0


def test_ctrl_q_runs_the_exit_handler(run):
    run.stage_shipped().start()
    run.wait_for_window()
    run.wait_for_output("Maybe set")
    run.quit_chord()
    assert run.wait_exit() == 0
    assert "deinited" in run.output()
    assert "Double free by" not in run.output()


def test_ctrl_and_q_in_separate_polls(run):
    run.stage_shipped().start()
    run.wait_for_window()
    run.wait_for_output("Maybe set")
    run.key_down("Control_L")
    harness.time.sleep(0.3)
    run.key_down("q")
    assert run.wait_exit() == 0
    run.key_up("q")


def test_closing_the_window_quits(run):
    run.stage_shipped().start()
    run.wait_for_window()
    run.wait_for_output("Maybe set")
    run.close_window()
    assert run.wait_exit() == 0
    assert "deinited" in run.output()


def test_runs_on_an_egl_context_too(run):
    # SDL may make the context through EGL, where GLEW finds no GLX display.
    run.stage_shipped().start(env={"SDL_VIDEO_X11_FORCE_EGL": "1"})
    run.wait_for_window()
    run.wait_for_output("Gl renderer initing")
    assert "glewInit failed" not in run.output()
    run.quit_chord()
    assert run.wait_exit() == 0
    assert "deinited" in run.output()


if __name__ == "__main__":
    harness.main(test_startup_lines_and_window, test_ctrl_q_runs_the_exit_handler,
                 test_ctrl_and_q_in_separate_polls, test_closing_the_window_quits,
                 test_runs_on_an_egl_context_too)
