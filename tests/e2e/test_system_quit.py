"""The system's quit: SIGTERM and SIGINT end the program even while a script is inside a
built-in call that runs long past the script time limit; in a calm frame loop they quit as
Ctrl+Q does. A script finalizer that never returns holds up neither Ctrl+Q nor SIGTERM at exit."""
import signal
import time

import harness

# Bound on how long the program may take to end after the signal: well above the watchdog's
# grace, well below the long call's own run time (tens of seconds, minutes under the sanitizers).
END_BOUND_S = 10
ENDED_AT_ONCE = "Quit by the system (%s) not taken within 1.5 s: ending at once"
# Bound on how long Ctrl+Q may take with a finalizer that never returns: well above the script
# time limit that stops it.
FINALIZER_END_BOUND_S = 30
FINALIZER_STOPPED = ("A script finalizer (Duktape.fin) was still running at exit after 5 s: it was stopped, "
                     "and the finalizers after it were left out")


def start_long_call_story(run):
    run.stage(fixture="long_call", shipped=("shader", "fonts", "info", "sound")).start()
    run.wait_for_window()
    run.wait_for_output("the story runs")


def check_a_signal_during_a_long_builtin_call_ends_the_program(run, sig, name):
    start_long_call_story(run)
    run.key("1")
    run.wait_for_output("the long call begins")
    time.sleep(0.5)   # inside the join by now
    sent = time.time()
    run.proc.send_signal(sig)
    status = run.wait_exit(timeout=END_BOUND_S)
    out = run.output()
    assert status == -sig, (status, out)   # ended by the signal itself, as a service manager expects
    assert out.count(ENDED_AT_ONCE % name) == 1, out
    assert "the long call ended" not in out, out
    assert "deinited" not in out, out   # no exit handler beside the busy frame
    print("%s: ended %.1f s after the signal" % (name, time.time() - sent))


def test_sigterm_during_a_long_builtin_call_ends_the_program(run):
    check_a_signal_during_a_long_builtin_call_ends_the_program(run, signal.SIGTERM, "SIGTERM")


def test_sigint_during_a_long_builtin_call_ends_the_program(run):
    check_a_signal_during_a_long_builtin_call_ends_the_program(run, signal.SIGINT, "SIGINT")


def test_a_signal_in_a_calm_frame_loop_quits_as_ctrl_q_does(run):
    start_long_call_story(run)
    time.sleep(0.5)
    run.proc.send_signal(signal.SIGTERM)
    assert run.wait_exit(timeout=END_BOUND_S) == 0, run.output()
    out = run.output()
    assert out.count("deinited") == 1, out
    assert "Quit by the system" not in out, out
    assert "Double free by" not in out, out


def start_held_finalizer_story(run):
    run.stage(fixture="held_finalizer", shipped=("shader", "fonts", "info", "sound")).start()
    run.wait_for_window()
    run.wait_for_output("the finalizer is held")


def test_ctrl_q_ends_the_program_past_a_finalizer_that_never_returns(run):
    start_held_finalizer_story(run)
    run.quit_chord()
    assert run.wait_exit(timeout=FINALIZER_END_BOUND_S) == 0, run.output()
    out = run.output()
    assert out.count(FINALIZER_STOPPED) == 1, out
    assert out.count("deinited") == 1, out   # the exit handler went on past the stopped finalizer


def test_sigterm_ends_the_program_past_a_finalizer_that_never_returns(run):
    start_held_finalizer_story(run)
    run.proc.send_signal(signal.SIGTERM)
    # The frame loop takes the quit; the exit handler is still in the finalizer when the watch's
    # grace runs out, so the watch ends the process by the signal.
    status = run.wait_exit(timeout=END_BOUND_S)
    out = run.output()
    assert status == -signal.SIGTERM, (status, out)
    assert out.count(ENDED_AT_ONCE % "SIGTERM") == 1, out
    assert "deinited" not in out, out


if __name__ == "__main__":
    harness.main(test_sigterm_during_a_long_builtin_call_ends_the_program,
                 test_sigint_during_a_long_builtin_call_ends_the_program,
                 test_a_signal_in_a_calm_frame_loop_quits_as_ctrl_q_does,
                 test_ctrl_q_ends_the_program_past_a_finalizer_that_never_returns,
                 test_sigterm_ends_the_program_past_a_finalizer_that_never_returns)
