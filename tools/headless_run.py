"""Runs the built program under a private Xvfb display for a few seconds,
saves a screenshot, then quits it with Ctrl+Q. Used by tools/run-story.sh."""
import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--seconds", type=float, default=4)
    ap.add_argument("--screenshot", required=True)
    args = ap.parse_args()
    run = harness.Run(args.exe, os.path.dirname(os.path.abspath(args.exe)))
    try:
        run._start_xvfb()
        env = run.env()
        # Run the program in place, beside its own assets link.
        run.proc = subprocess.Popen([os.path.abspath(args.exe)], env=env, start_new_session=True)
        run.stdout_path = os.devnull
        run.wait_for_window()
        time.sleep(args.seconds)
        _, w, h, rgb = run.screenshot("screen.png")
        harness.write_png(args.screenshot, w, h, rgb)
        run.quit_chord()
        code = run.wait_exit(timeout=20)
        print("Program exited with status %d" % code)
        return code
    finally:
        run.cleanup()


if __name__ == "__main__":
    sys.exit(main())
