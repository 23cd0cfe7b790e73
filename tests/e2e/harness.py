"""Whole-program test harness.

Stages the built executable with a fixture `assets/` folder in a fresh temp
folder, runs it under its own Xvfb display with openal-soft's `null` driver (or
its `wave` driver writing a file), captures stdout, drives it with xdotool,
takes screenshots of the screen as PNG, enforces timeouts and always cleans up.
Standard library only.

Typical use:

    import harness
    def test(run):
        run.stage(fixture="minimal")          # tests/fixtures/minimal/assets
        run.start()
        run.wait_for_window()
        run.wait_for_output("Maybe set")
        run.quit_chord()
        assert run.wait_exit() == 0
    harness.main(test)
"""

import argparse
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import zlib

WINDOW_TITLE = "Engine"
SCREEN = "1280x720x24"


class HarnessError(AssertionError):
    pass


class Run:
    """One staged program run. Use as a context manager (harness.main does)."""

    def __init__(self, exe, source, x11close=None):
        self.x11close = x11close
        self.exe = os.path.abspath(exe)
        self.source = os.path.abspath(source)
        self.dir = tempfile.mkdtemp(prefix="pellora-e2e-")
        self.display = None
        self.xvfb = None
        self.proc = None
        self.stdout_path = os.path.join(self.dir, "stdout.txt")
        self.stderr_path = os.path.join(self.dir, "stderr.txt")
        self.wave_path = os.path.join(self.dir, "sound.wav")
        self.exit_code = None

    # ---- staging ----

    def stage(self, fixture=None, assets=None, shipped=("shader", "fonts"), files=None):
        """Copy the executable and build assets/ in the temp folder.

        fixture: name of tests/fixtures/<name>/ (its assets/ folder is copied).
        assets:  a dict {relative path under assets/: text or bytes} written on top.
        shipped: folders of the repo's assets/ copied first (shaders, fonts).
        files:   a dict {path relative to the executable's folder: text or bytes}.
        """
        shutil.copy2(self.exe, os.path.join(self.dir, os.path.basename(self.exe)))
        target = os.path.join(self.dir, "assets")
        os.makedirs(target, exist_ok=True)
        for name in shipped or ():
            src = os.path.join(self.source, "assets", name)
            if os.path.isdir(src):
                shutil.copytree(src, os.path.join(target, name), dirs_exist_ok=True)
        if fixture:
            src = os.path.join(self.source, "tests", "fixtures", fixture, "assets")
            if not os.path.isdir(src):
                raise HarnessError("no fixture folder " + src)
            shutil.copytree(src, target, dirs_exist_ok=True)
        for rel, data in (assets or {}).items():
            self._write(os.path.join(target, rel), data)
        for rel, data in (files or {}).items():
            self._write(os.path.join(self.dir, rel), data)
        return self

    def stage_shipped(self):
        """Stage the repo's whole shipped assets/ folder (the default story)."""
        return self.stage(shipped=tuple(sorted(os.listdir(os.path.join(self.source, "assets")))))

    @staticmethod
    def _write(path, data):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mode = "wb" if isinstance(data, (bytes, bytearray)) else "w"
        with open(path, mode) as f:
            f.write(data)

    def path(self, rel):
        return os.path.join(self.dir, rel)

    # ---- processes ----

    def _start_xvfb(self):
        # Xvfb picks a free display itself and writes its number to the pipe.
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            # -noreset: by default the server resets when its last client leaves (our readiness
            # probe), and a program connecting during that reset can miss the display or its GLX.
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            pass_fds=(write_fd,))
        os.close(write_fd)
        text = b""
        deadline = time.time() + 15
        with os.fdopen(read_fd, "rb", buffering=0) as pipe:
            while not text.endswith(b"\n") and time.time() < deadline:
                chunk = pipe.read(16)
                if not chunk:
                    break
                text += chunk
        if not text.strip().isdigit():
            raise HarnessError("Xvfb did not start")
        self.display = int(text.strip())
        while time.time() < deadline:
            if subprocess.run(["xdpyinfo"], env=self.env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        raise HarnessError("Xvfb did not answer")

    def env(self, sound="null"):
        env = dict(os.environ)
        env["DISPLAY"] = ":%d" % (self.display or 0)
        env["SDL_VIDEODRIVER"] = "x11"   # fail at once rather than fall back to an off-screen window
        if sound == "wave":
            conf = os.path.join(self.dir, "alsoft.conf")
            with open(conf, "w") as f:
                f.write("[general]\ndrivers=wave\nchannels=stereo\nsample-type=int16\nfrequency=44100\ndither=false\n"
                        "[wave]\nfile=%s\n" % self.wave_path)
            env["ALSOFT_CONF"] = conf
            env["ALSOFT_DRIVERS"] = "wave"
        else:
            env["ALSOFT_DRIVERS"] = "null"
        return env

    def start(self, sound="null", env=None, display=True):
        """Start Xvfb and the staged program; stdout goes to stdout.txt.
        env: extra environment variables for the program.
        display: False starts no X server and runs the program with no display at all
        (DISPLAY, WAYLAND_DISPLAY and SDL_VIDEODRIVER unset unless env gives them)."""
        program_env = self.env(sound)
        if display:
            self._start_xvfb()
            program_env["DISPLAY"] = ":%d" % self.display
        else:
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"):
                program_env.pop(name, None)
        program_env.update(env or {})
        self._out = open(self.stdout_path, "wb")
        self._err = open(self.stderr_path, "wb")
        exe = os.path.join(self.dir, os.path.basename(self.exe))
        # Run from elsewhere: the program must change to its own folder.
        self.proc = subprocess.Popen([exe], cwd="/", env=program_env, stdout=self._out,
                                     stderr=self._err, stdin=subprocess.DEVNULL,
                                     start_new_session=True)
        return self

    def output(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def errors(self):
        """What the program wrote to stderr (sanitizer reports, library warnings)."""
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def wait_for_output(self, pattern, timeout=20):
        """Wait until stdout matches the regex; returns the match."""
        rx = re.compile(pattern, re.M)
        deadline = time.time() + timeout
        while time.time() < deadline:
            m = rx.search(self.output())
            if m:
                return m
            if self.proc.poll() is not None:
                m = rx.search(self.output())
                if m:
                    return m
                raise HarnessError("program exited (%s) before printing %r\n--- stdout ---\n%s"
                                   % (self.proc.returncode, pattern, self.output()))
            time.sleep(0.05)
        raise HarnessError("timed out waiting for %r\n--- stdout ---\n%s" % (pattern, self.output()))

    def xdotool(self, *args, check=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env(), capture_output=True, text=True,
                           timeout=20)
        if check and r.returncode != 0:
            raise HarnessError("xdotool %s failed: %s" % (" ".join(map(str, args)), r.stderr))
        return r.stdout.strip()

    def wait_for_window(self, timeout=20):
        """Wait for the program's window and give it the keyboard focus; returns its id."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            out = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE, check=False)
            if out:
                self.window = out.splitlines()[0]
                # Focus until the server reports it, then let the program reach its frame loop.
                while time.time() < deadline:
                    self.xdotool("windowfocus", self.window, check=False)
                    if self.xdotool("getwindowfocus", check=False) == self.window:
                        time.sleep(0.3)
                        return self.window
                    time.sleep(0.05)
                raise HarnessError("could not focus the window")
            if self.proc.poll() is not None:
                raise HarnessError("program exited (%s) before its window showed\n--- stdout ---\n%s"
                                   % (self.proc.returncode, self.output()))
            time.sleep(0.1)
        raise HarnessError("no window titled %r\n--- stdout ---\n%s" % (WINDOW_TITLE, self.output()))

    def window_geometry(self):
        out = subprocess.run(["xwininfo", "-id", self.window], env=self.env(), capture_output=True,
                             text=True).stdout
        w = int(re.search(r"Width:\s+(\d+)", out).group(1))
        h = int(re.search(r"Height:\s+(\d+)", out).group(1))
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", out).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", out).group(1))
        return x, y, w, h

    def paused(self):
        """Context manager: the program is stopped inside, so input sent meanwhile
        reaches it in one event poll when it resumes."""
        run = self

        class _Paused:
            def __enter__(self):
                os.kill(run.proc.pid, signal.SIGSTOP)

            def __exit__(self, *exc):
                time.sleep(0.2)   # let the X server queue everything
                os.kill(run.proc.pid, signal.SIGCONT)
        return _Paused()

    def key(self, *keys):
        """Press and release each key (xdotool names: 'a', 'ctrl+q', 'grave')."""
        self.xdotool("key", "--clearmodifiers", *keys)

    def quit_chord(self):
        """Hold Ctrl, press Q, then let both go, as a person quits."""
        self.xdotool("keydown", "Control_L")
        time.sleep(0.05)
        self.xdotool("keydown", "q")
        time.sleep(0.1)
        self.xdotool("keyup", "q", check=False)
        self.xdotool("keyup", "Control_L", check=False)

    def ctrl_tap(self, key):
        """Hold Ctrl with a key-down, tap the key, then let Ctrl go, as a person does."""
        self.xdotool("keydown", "Control_L")
        time.sleep(0.1)
        self.xdotool("key", key)
        time.sleep(0.15)
        self.xdotool("keyup", "Control_L")
        time.sleep(0.1)

    def key_down(self, key):
        self.xdotool("keydown", key)

    def key_up(self, key):
        self.xdotool("keyup", key)

    def move(self, x, y):
        """Move the pointer to window coordinates (x, y)."""
        self.xdotool("mousemove", "--window", self.window, x, y)

    def click(self, x, y, hold=0.1):
        """Move to (x, y) in the window, press, wait `hold` seconds, release."""
        self.move(x, y)
        time.sleep(0.05)
        self.xdotool("mousedown", 1)
        time.sleep(hold)
        self.xdotool("mouseup", 1)

    def wheel(self, up=True, times=1):
        for _ in range(times):
            self.xdotool("click", 4 if up else 5)

    def close_window(self):
        """Ask the window to close as a window manager would (WM_DELETE_WINDOW)."""
        if not self.x11close:
            raise HarnessError("close_window needs --x11close")
        subprocess.run([self.x11close, self.window], env=self.env(), check=True, timeout=20)

    def screenshot(self, name="screen.png"):
        """Save the whole screen as PNG in the temp folder; returns (path, width, height, rgb bytes)."""
        xwd = subprocess.run(["xwd", "-root", "-silent"], env=self.env(), capture_output=True, timeout=20).stdout
        w, h, rgb = xwd_to_rgb(xwd)
        path = os.path.join(self.dir, name)
        write_png(path, w, h, rgb)
        return path, w, h, rgb

    def wait_exit(self, timeout=20):
        """Wait for the program to end; returns its exit status."""
        try:
            self.exit_code = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("program did not exit within %ss\n--- stdout ---\n%s" % (timeout, self.output()))
        return self.exit_code

    def cleanup(self, keep=False):
        # The program is killed outright; the X server is asked to stop first so it
        # removes its socket and lock file.
        for p, sig in ((self.proc, signal.SIGKILL), (self.xvfb, signal.SIGTERM)):
            if p and p.poll() is None:
                try:
                    os.killpg(p.pid, sig)
                    p.wait(timeout=5)
                except ProcessLookupError:
                    pass
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        for f in (getattr(self, "_out", None), getattr(self, "_err", None)):
            if f:
                f.close()
        if not keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup(keep=os.environ.get("PELLORA_KEEP_E2E") == "1")


# ---- images ----

def xwd_to_rgb(data):
    """Decode a 24/32-bit ZPixmap XWD dump into (width, height, packed RGB bytes)."""
    header = struct.unpack(">25I", data[:100])
    header_size, _, pixmap_format, depth, width, height = header[:6]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    ncolors = header[19]
    # With windows of several visuals on screen, xwd labels its pixels 24 bits but still writes
    # four bytes each.
    if pixmap_format != 2 or bits_per_pixel not in (24, 32) or bytes_per_line < width * 4:
        raise HarnessError("unexpected XWD format %d/%d bpp" % (pixmap_format, bits_per_pixel))
    offset = header_size + ncolors * 12
    out = bytearray(width * height * 3)
    for y in range(height):
        row = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * 4]
        if byte_order == 0:   # LSB first: B G R X
            out[y * width * 3 + 0: (y + 1) * width * 3: 3] = row[2::4]
            out[y * width * 3 + 1: (y + 1) * width * 3: 3] = row[1::4]
            out[y * width * 3 + 2: (y + 1) * width * 3: 3] = row[0::4]
        else:                 # MSB first: X R G B
            out[y * width * 3 + 0: (y + 1) * width * 3: 3] = row[1::4]
            out[y * width * 3 + 1: (y + 1) * width * 3: 3] = row[2::4]
            out[y * width * 3 + 2: (y + 1) * width * 3: 3] = row[3::4]
    return width, height, bytes(out)


def pixel(rgb, width, x, y):
    i = (y * width + x) * 3
    return rgb[i], rgb[i + 1], rgb[i + 2]


def png_bytes(width, height, pixels, channels=3):
    """Encode packed RGB (channels=3) or RGBA (channels=4) bytes as a PNG file's bytes."""
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
    stride = width * channels
    raw = b"".join(b"\x00" + pixels[y * stride:(y + 1) * stride] for y in range(height))
    colour_type = 2 if channels == 3 else 6
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    return png + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def write_png(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(png_bytes(width, height, rgb))


# ---- running tests ----

def main(*tests):
    """Run each test function with a fresh Run; print a summary; exit 1 on any failure."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--x11close", default=None)
    ap.add_argument("-k", default="")
    args = ap.parse_args()
    passed = failed = 0
    for test in tests:
        if args.k and args.k not in test.__name__:
            continue
        start = time.time()
        with Run(args.exe, args.source, args.x11close) as run:
            try:
                test(run)
                passed += 1
                print("PASS %s (%.1fs)" % (test.__name__, time.time() - start))
            except Exception:
                failed += 1
                print("FAIL %s (%.1fs)" % (test.__name__, time.time() - start))
                traceback.print_exc(file=sys.stdout)
                print("--- stdout of the program ---")
                try:
                    print(run.output())
                    print("--- stderr of the program ---")
                    print(run.errors())
                except OSError:
                    pass
        sys.stdout.flush()
    print("%d passed, %d failed" % (passed, failed))
    sys.exit(1 if failed else 0)
