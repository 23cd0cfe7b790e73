#!/usr/bin/env python3
"""The benchmark suite's runner (tools/bench.sh calls it).

Every measure runs the program under test and the bare floor program in the same run, on a
private Xvfb display, and the table gives their ratios. The programs are watched by the
preloaded frame watch (bench_swapwatch.so), which reports start-up to the first presented
frame, peak memory, and process CPU per frame over a window of frames.

Usage: run.py --build BUILD --source REPO [--quick]
  --quick: one short pass of everything (CI, so that the suite cannot rot); no table of record.
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

IMAGES = 250          # moving images of the image scene, and quads of the floor's draw scene
TILE = 32             # side of the scene's one PNG


def png(width, height, rgba):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tile_png():
    pixels = bytearray()
    for i in range(TILE * TILE):
        pixels += bytes(((i * 7) & 255, (i * 3) & 255, 200, 255))
    return png(TILE, TILE, bytes(pixels))


# The stories are plain script source, as for the probe fixture of the whole-program tests.
PARSER_FIXTURE = os.path.join("tests", "fixtures", "probe", "assets", "info", "passageParser.js")

STORIES = {
    # nothing on screen but what the runtime itself makes
    "empty": {"info/interConfig.js": "function __update() {}\n", "info/main.yonde": "\n"},
    # the start-up scene: one image and one line of text
    "first": {
        "info/interConfig.js": "function __update() {}\n",
        "info/main.yonde": 'var id = addImage_internal("tile");\n'
                           'setImageProps(id, 100, 100, 1, 1, 0, 0, 1, 0, 0, 10, false, false, false);\n'
                           'setMainText("One line of text on the first frame.");\n',
    },
    # 250 images of one PNG, each moved every frame
    "images": {
        "info/interConfig.js": """var ids = [];
for (var i = 0; i < %d; i++) ids.push(addImage_internal("tile"));
var frame = 0;
function __update() {
    frame++;
    for (var i = 0; i < ids.length; i++) {
        var x = (i * 37 + frame * 3) %% (gameWidth - 32), y = (i * 53 + frame * 2) %% (gameHeight - 32);
        setImageProps(ids[i], x, y, 1, 1, 0, 0, 1, 0, 0, 10, false, false, false);
    }
}
""" % IMAGES,
        "info/main.yonde": "\n",
    },
}


class Bench:
    def __init__(self, build, source, quick):
        self.build = os.path.abspath(build)
        self.source = os.path.abspath(source)
        self.quick = quick
        self.tmp = tempfile.mkdtemp(prefix="pellora-bench-")
        self.watch = os.path.join(self.build, "bench", "bench_swapwatch.so")
        self.floor = os.path.join(self.build, "bench", "bench_floor")
        self.xvfb = None
        self.display = None

    # ---- set-up ----

    def start_display(self):
        for n in range(200, 300):
            if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
                self.display = n
                break
        self.xvfb = subprocess.Popen(["Xvfb", ":%d" % self.display, "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                                      "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % self.display):
                return
            time.sleep(0.1)
        raise SystemExit("bench: Xvfb did not start")

    def stop(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def stage(self, story):
        """The program in a folder of its own with the shipped shaders and fonts and a story."""
        folder = os.path.join(self.tmp, story)
        if os.path.isdir(folder):
            return os.path.join(folder, "pellora")
        assets = os.path.join(folder, "assets")
        if story == "default":
            shutil.copytree(os.path.join(self.source, "assets"), assets)
        else:
            for name in ("shader", "fonts"):
                shutil.copytree(os.path.join(self.source, "assets", name), os.path.join(assets, name))
            files = dict(STORIES[story])
            with open(os.path.join(self.source, PARSER_FIXTURE), "rb") as f:
                files["info/passageParser.js"] = f.read()
            files["info/pictures/tile.png"] = tile_png()
            for rel, data in files.items():
                path = os.path.join(assets, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data if isinstance(data, bytes) else data.encode())
        shutil.copy2(os.path.join(self.build, "bin", "pellora"), folder)
        return os.path.join(folder, "pellora")

    # ---- one watched run ----

    def watched(self, argv, mode, seconds=10.0, warmup=2.0):
        out = os.path.join(self.tmp, "report.txt")
        if os.path.exists(out):
            os.remove(out)
        env = dict(os.environ, DISPLAY=":%d" % self.display, SDL_VIDEODRIVER="x11", ALSOFT_DRIVERS="null",
                   LD_PRELOAD=self.watch, BENCH_MODE=mode, BENCH_OUT=out, BENCH_SECONDS=str(seconds),
                   BENCH_WARMUP=str(warmup))
        env["BENCH_T0_NS"] = str(time.monotonic_ns())
        proc = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd="/")
        try:
            proc.wait(timeout=seconds + warmup + 60)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        if not os.path.exists(out):
            raise SystemExit("bench: %s reported nothing (exit %s)" % (argv[0], proc.returncode))
        words = open(out).read().split()
        return {words[i]: float(words[i + 1]) for i in range(0, len(words) - 1, 2)}

    def startup(self, argv, runs):
        results = [self.watched(argv, "startup") for _ in range(runs)]
        return (statistics.median(r["startup_ms"] for r in results), statistics.median(r["peak_mb"] for r in results))

    def frames(self, argv, seconds, warmup):
        return self.watched(argv, "frames", seconds, warmup)

    def inproc(self):
        args = [os.path.join(self.build, "bench", "bench_inproc"), "--benchmark_format=console",
                "--benchmark_min_time=%s" % ("0.05" if self.quick else "2")]
        env = dict(os.environ, PELLORA_SOURCE_DIR=self.source)
        text = subprocess.run(args, env=env, capture_output=True, text=True, check=True,
                              preexec_fn=on_one_core).stdout
        rates = {}
        for line in text.splitlines():
            for word in line.split():
                if "=" in word and line.startswith("BM_"):
                    key, value = word.split("=", 1)
                    scale = {"k": 1e3, "M": 1e6, "G": 1e9}
                    value = value.replace("/s", "")
                    factor = scale.get(value[-1], 1.0)
                    rates[key] = float(value.rstrip("kMG")) * factor
        return rates

    def script_floor(self, seconds):
        """Runs the script workload for the seconds given on the bare interpreter of the script floor."""
        args = [os.path.join(self.build, "bench", "bench_script_floor"),
                os.path.join(self.source, "bench", "scriptWorkload.js"), str(seconds)]
        text = subprocess.run(args, capture_output=True, text=True, check=True, preexec_fn=on_one_core).stdout
        return float(text.strip().split("=", 1)[1])


def on_one_core():
    """Keeps a single-threaded measure on one core, the same for it and its floor: moved between
    cores, the script run and its floor differed by a quarter from one run to the next."""
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--quick", action="store_true")
    a = ap.parse_args()
    b = Bench(a.build, a.source, a.quick)
    seconds, warmup, runs = (1.0, 0.5, 1) if a.quick else (10.0, 2.0, 5)
    rows = []
    try:
        b.start_display()
        floor_start = b.startup([b.floor], runs)
        ours_start = b.startup([b.stage("first")], runs)
        rows.append(("start-up to the first frame (one image, one line)", "%.0f ms" % ours_start[0],
                     "%.0f ms" % floor_start[0], ours_start[0] / floor_start[0], "<= 1.5"))
        rows.append(("peak memory at start-up", "%.0f MB" % ours_start[1], "%.0f MB" % floor_start[1],
                     ours_start[1] / floor_start[1], "<= 1.7"))
        floor_empty = b.frames([b.floor, "0"], seconds, warmup)
        floor_quads = b.frames([b.floor, str(IMAGES)], seconds, warmup)
        for story, label, floor, target in (("empty", "CPU per frame, empty story", floor_empty, "<= 1.3"),
                                            ("default", "CPU per frame, default story idle", floor_empty, ""),
                                            ("images", "CPU per frame, %d moving images" % IMAGES, floor_quads,
                                             "<= 1.2, 60 fps")):
            ours = b.frames([b.stage(story)], seconds, warmup)
            rows.append((label, "%.2f ms, %.1f fps, %.0f%% swapped" % (ours["cpu_ms_per_frame"], ours["fps"],
                                                                     100.0 * ours["swaps"] / max(ours["frames"], 1.0)),
                         "%.2f ms, %.1f fps" % (floor["cpu_ms_per_frame"], floor["fps"]),
                         ours["cpu_ms_per_frame"] / floor["cpu_ms_per_frame"], target))
        rates = b.inproc()
        rows.append(("text layout, OpenSans-Regular_40, wrap 1152", "%.2f M chars/s" % (rates["chars_per_s"] / 1e6),
                     "4.4 M chars/s (before)", rates["chars_per_s"] / 4.4e6, ">= 10"))
        rows.append(("mixer, 512 channels", "%.0f x real time" % rates["audio_s_per_s"], "real time",
                     rates["audio_s_per_s"], ">= 100"))
        # Before: the converter that built its source by growing one string took 6.3 s for 10,000
        # such passages (1,600 a second) and got slower with every passage more.
        rows.append(("story converter, 100,000 generated passages", "%.1f s" % (1e5 / rates["passages_per_s"]),
                     "1,600 passages/s (before)", rates["passages_per_s"] / 1600.0, "<= 3 s"))
        # The floor: the same interpreter configured as before the run clock's checks at calls.
        # Measured apart, 20 runs of each build taken in turn on one core, those checks cost 0.27 %
        # more instructions and a median time 0.995 times the one before (the fastest: 1.009 times).
        floor_runs = b.script_floor(0.3 if a.quick else 3.0)
        rows.append(("script run, pure-script workload", "%.2f runs/s" % rates["runs_per_s"],
                     "%.2f runs/s" % floor_runs, rates["runs_per_s"] / floor_runs, ">= 0.98"))
    finally:
        b.stop()
    load = open("/proc/loadavg").read().split()[:3]
    print("Benchmark table%s (load average %s, %d cores)" % (" (quick pass)" if a.quick else "", " ".join(load),
                                                              os.cpu_count()))
    print("%-52s %-34s %-26s %8s  %s" % ("measure", "this program", "floor", "ratio", "target"))
    for name, ours, floor, ratio, target in rows:
        print("%-52s %-34s %-26s %8.2f  %s" % (name, ours, floor, ratio, target))


if __name__ == "__main__":
    main()
