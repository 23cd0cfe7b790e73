"""Saves and mods with the real program: a zip mod beside the executable replacing a picture on
screen and running its story, a missing and a damaged mod, quitting while a mod loads, a save
that survives a kill, an unwritable save, a save that is no JSON named on screen, and the
shipped story giving way to a writer's own: its mods that bring no story said on screen, and
its theme heard from a mod's own sound file.
The fixture story_runtime treats story text as script source; each test writes info/main.yonde."""
import io
import math
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import zipfile

import harness
from test_audio import RATE, read_frames
from test_story import lit, screen, wait_for_screen
from test_story_feedback import MAIN_TEXT_TINT, dismiss_messages, lines_in_order, panel_lines

KEY_M = "m"
PICTURE_AT = (100, 100)   # top-left of the 64 x 64 test picture
RED = (255, 0, 0)
BLUE = (0, 0, 255)

STORY = (
    'var pic = addImage_internal("pic/a.png");\n'
    'setImageProps(pic, %d, %d, 1, 1, 0, 0, 1, 0, 0, 10, false, false, false);\n'
    'append = function (t) { print("progress: " + t); };\n'
    'var loadedAt = -1;\n'
    'function onFrame() {\n'
    '    if (keys[77] === KEY_JUST_PRESSED) { loadMod_internal(); loadedAt = frame; }\n'
    '    if (loadedAt >= 0 && frame === loadedAt + 60) print("sixty frames after the load");\n'
    '}\n'
    'print("picture shown");\n' % PICTURE_AT)


def solid_png(rgb):
    return harness.png_bytes(64, 64, bytes(rgb) * (64 * 64))


def zip_bytes(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in members:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, data)
    return out.getvalue()


def start(run, story, files=None):
    run.stage(fixture="story_runtime", assets={"info/main.yonde": story, "pic/a.png": solid_png(RED)},
              files=files).start()
    run.wait_for_window()
    run.wait_for_output(r"^frame 2 ")


def picture_colour(run):
    _, w, _, rgb = run.screenshot()
    ox, oy, _, _ = run.window_geometry()
    return harness.pixel(rgb, w, ox + PICTURE_AT[0] + 32, oy + PICTURE_AT[1] + 32)


def wait_for_colour(run, colour, timeout=20):
    deadline = time.time() + timeout
    while True:
        seen = picture_colour(run)
        if seen == colour:
            return
        if time.time() > deadline:
            raise harness.HarnessError("the picture shows %s, not %s\n%s" % (seen, colour, run.output()))
        time.sleep(0.2)


def quit_cleanly(run):
    run.quit_chord()
    assert run.wait_exit(timeout=60) == 0, run.output() + run.errors()
    out = run.output()
    assert out.count("deinited") == 1, out
    assert "ERROR: AddressSanitizer" not in run.errors() and "LeakSanitizer" not in run.errors(), run.errors()
    return out


def test_zip_mod_replaces_the_picture_on_screen_and_runs_its_story(run):
    mod = zip_bytes([("pic/a.png", solid_png(BLUE), zipfile.ZIP_DEFLATED),
                     ("main.yonde", b'print("mod story ran");', zipfile.ZIP_STORED)])
    start(run, STORY, files={"currentMod.yonde": mod})
    wait_for_colour(run, RED)
    run.key(KEY_M)
    run.wait_for_output(r"^mod story ran$")
    wait_for_colour(run, BLUE)   # the same sprite, re-pointed and redrawn
    out = quit_cleanly(run)
    expected = ["msg: Mod loaded!", "Is zip file that's %.2fkb (%d bytes)" % (len(mod) / 1024, len(mod)),
                "progress: Loading mod asset 0/2", "progress: Loading mod asset 1/2",
                'runMod got: print("mod story ran");', "mod story ran"]
    lines = out.splitlines()
    at = [lines.index(line) for line in expected]
    assert at == sorted(at), (at, out)
    assert out.count("picture shown") == 1, "the picture was not made anew"


def test_missing_mod_is_reported(run):
    start(run, STORY)
    run.key(KEY_M)
    run.wait_for_output(r"^Disk file doesn't exist\nmsg: No mod found$")
    quit_cleanly(run)


def test_damaged_mod_is_reported_and_frames_go_on(run):
    damaged = zip_bytes([("img/", b"", zipfile.ZIP_STORED),
                         ("img/a.txt", b"hello" * 1000, zipfile.ZIP_DEFLATED)])[:100]
    start(run, STORY, files={"currentMod.yonde": damaged})
    run.key(KEY_M)
    run.wait_for_output(r"Zip member img/a.txt: data cut short at byte 34, .*; the rest of the archive is not read")
    run.wait_for_output(r"^sixty frames after the load$")
    quit_cleanly(run)


def test_quit_while_a_mod_loads(run):
    mod = zip_bytes([("m/%03d.txt" % i, b"member %d\n" % i, zipfile.ZIP_DEFLATED) for i in range(200)])
    start(run, STORY, files={"currentMod.yonde": mod})
    run.key(KEY_M)
    run.wait_for_output(r"^progress: Loading mod asset 10/200$")
    out = quit_cleanly(run)
    assert "progress: Loading mod asset 199/200" not in out


def restart(run, story):
    """Runs the staged program again on the same X server, with another story."""
    with open(os.path.join(run.dir, "assets", "info", "main.yonde"), "w") as f:
        f.write(story)
    rerun(run)


def rerun(run):
    """Runs the staged program again on the same X server, as it is staged now."""
    run._out.close()
    run._out = open(run.stdout_path, "wb")
    exe = os.path.join(run.dir, os.path.basename(run.exe))
    run.proc = subprocess.Popen([exe], cwd="/", env=run.env(), stdout=run._out, stderr=run._err,
                                stdin=subprocess.DEVNULL, start_new_session=True)


def start_with_mod(run, mod, first):
    """Writes the mod file beside the staged program and starts it (again, when not the first run)."""
    with open(run.path("currentMod.yonde"), "wb") as f:
        f.write(mod)
    if first:
        run.start()
    else:
        rerun(run)
    run.wait_for_window()


def test_save_survives_a_kill_during_the_next_save(run):
    large = '{"text":"%s"}' % ("0123456789" * 400000)
    start(run, 'saveGame_internal(\'{"n":1}\');\n'
               'var large = \'{"text":"\' + "0123456789".repeat(400000) + \'"}\';\n'
               'function onFrame() { saveGame_internal(large); }\n')
    run.wait_for_output(r"msg: Game saved!\n(.|\n)*msg: Game saved!")
    time.sleep(random.uniform(0.0, 1.0))
    os.killpg(run.proc.pid, signal.SIGKILL)
    run.proc.wait()
    with open(run.path("tempSave")) as f:
        saved = f.read()
    assert saved in ('{"n":1}', large), "a save cut to %d bytes" % len(saved)

    expected = "'" + saved + "'" if saved == '{"n":1}' else "large"
    restart(run, 'var large = \'{"text":"\' + "0123456789".repeat(400000) + \'"}\';\n'
                 'loadGame_internal();\n'
                 'print(checkpointStr === %s);\n' % expected)
    run.wait_for_output(r"^msg: Game loaded!\ntrue$")
    quit_cleanly(run)


def test_unwritable_save_says_so_and_the_story_goes_on(run):
    start(run, 'function onFrame() { if (frame === 5) saveGame_internal("x"); '
               'if (frame === 65) print("still running"); }\n',
          files={"tempSave.tmp/keep": "a folder in the way"})
    run.wait_for_output(r"^still running$")
    out = quit_cleanly(run)
    assert "Failed to open file tempSave.tmp to write" in out, out
    assert "Game saved!" not in out, out
    assert "msg: Game not saved! The save file tempSave cannot be written: the last save stays" in out, out


def test_no_save_is_lost_to_a_symbol_or_to_its_first_word(run):
    """A Symbol given to the save is refused on screen and the good save stays; a save that
    begins with "none" and goes on past a U+0000 loads as the save it is."""
    start(run, 'saveGame_internal(JSON.stringify({at: "dock"}));\n'
               'saveGame_internal(Symbol("quay"));\n'
               'loadGame_internal();\n'
               'print("loaded at " + data.at);\n'
               'saveGame_internal("none\\u0000more state");\n'
               'checkpointStr = "unset";\n'
               'loadGame_internal();\n'
               'print("checkpoint kept whole: " + (checkpointStr === "none\\u0000more state"));\n')
    run.wait_for_output(r"^checkpoint kept whole: true$")
    out = quit_cleanly(run)
    refused = ("msg: saveGame_internal needs the save as text, for example JSON.stringify(state); "
               "it was given a Symbol: the last save stays")
    assert refused in out, out
    assert "loaded at dock" in out, out
    assert "No save game found" not in out, out
    with open(run.path("tempSave"), "rb") as f:
        assert f.read() == b"none\0more state"


def test_a_link_named_like_the_temporary_save_is_replaced_not_written_through(run):
    """A link named tempSave.tmp beside the program, to a file outside its folder and then to
    nothing there: each save writes a file of its own, the file outside keeps its bytes, no file
    is made where the dangling link points, and tempSave is a plain file."""
    outside = tempfile.mkdtemp(prefix="pellora-outside-")
    try:
        kept = os.path.join(outside, "kept.txt")
        never = os.path.join(outside, "never.txt")
        with open(kept, "w") as f:
            f.write("outside bytes")
        story = ('var saves = 0;\n'
                 'function onFrame() {\n'
                 '    if (keys[77] === KEY_JUST_PRESSED) { saves++; saveGame_internal(\'{"n":\' + saves + \'}\'); '
                 'print("save " + saves + " done"); }\n'
                 '}\n')
        run.stage(fixture="story_runtime", assets={"info/main.yonde": story})
        os.symlink(kept, run.path("tempSave.tmp"))
        run.start()
        run.wait_for_window()
        run.wait_for_output(r"^frame 2 ")
        for n, target in ((1, kept), (2, never)):
            if n == 2:
                os.symlink(target, run.path("tempSave.tmp"))
            run.key(KEY_M)
            run.wait_for_output(r"^save %d done$" % n)
            with open(kept) as f:
                assert f.read() == "outside bytes"
            assert not os.path.lexists(never)
            assert not os.path.islink(run.path("tempSave")) and os.path.isfile(run.path("tempSave"))
            assert not os.path.lexists(run.path("tempSave.tmp"))
            with open(run.path("tempSave")) as f:
                assert f.read() == '{"n":%d}' % n
        out = quit_cleanly(run)
        assert out.count("msg: Game saved!") == 2, out
    finally:
        shutil.rmtree(outside, ignore_errors=True)
def test_a_save_that_is_no_json_is_named_on_screen_and_the_story_goes_on(run):
    # A save cut short (the program killed while another wrote it), then one written as an empty text
    story = ("@passage hall\nThe hall, where the night shift starts.\n"
             "@script data = \"before\"\n"
             "@script loadGame_internal()\n"
             "@script saveGame_internal(\"\")\n"
             "@script loadGame_internal()\n"
             "@script print(\"the story goes on with \" + data)\n")
    run.stage_shipped()
    run.stage(shipped=(), files={"tempSave": '{"where":"hall","n":'})
    start_with_mod(run, story.encode(), first=True)
    run.wait_for_output(r"^the story goes on with before$")
    wait_for_screen(run, lambda px: len(panel_lines(px)) >= 1)
    out = quit_cleanly(run)
    told = "The save in tempSave could not be read: SyntaxError: invalid json (at offset %d); " \
           "the story goes on without it"
    lines_in_order(out, ["msg: Game loaded!", "msg: " + told % 21, "Message: " + told % 21,
                         "msg: Game saved!", "msg: Game loaded!", "Message: " + told % 1,
                         "the story goes on with before"])
    assert out.count("Message: ") == 2, out
    assert "Got js Error" not in out and "eval failed" not in out, out


def test_shipped_story_gives_way_to_a_writers_own(run):
    story = ("@passage mine\n<big>My own story</big>\n\nIt runs in place of the shipped one.\n"
             "@script print(\"my story entered\")\n")
    cases = [
        ("plain story text", story.encode()),
        # one member: the story runs in the first frame, before the shipped opening passage is entered
        ("a zip of main.yonde alone", zip_bytes([("main.yonde", story.encode(), zipfile.ZIP_DEFLATED)])),
    ]
    run.stage_shipped()
    for at, (what, mod) in enumerate(cases):
        start_with_mod(run, mod, first=at == 0)
        run.wait_for_output(r"^my story entered$")
        time.sleep(1.0)   # some sixty frames: the shipped opening passage would have been entered by now
        px = screen(run)
        # The shipped opening passage shows the lighthouse right of the choices; the writer's has no picture
        lighthouse = [px(x, y) for x in range(1066, 1246, 20) for y in range(596, 704, 20)]
        assert all(not lit(p) for p in lighthouse), (what, lighthouse)
        out = quit_cleanly(run)
        assert "msg: Mod loaded!" in out, (what, out)
        assert out.count("my story entered") == 1, (what, out)
        for bad in ("eval failed", "Got js Error", "gl error:"):
            assert bad not in out, (what, out)


def zip_fixture(run, name):
    with open(os.path.join(run.source, "tests", "fixtures", "zip", name), "rb") as f:
        return f.read()


def test_mods_that_bring_no_story_say_so_on_screen(run):
    cases = [
        # what, the mod file, the message; the shipped story's opening text shows afterwards in each case
        # (a zip of four members files them after that passage is on screen: its text comes back)
        ("zip -r story.zip mystory", zip_fixture(run, "infozip_folder.zip"),
         "The mod has no main.yonde at its top (found mystory/main.yonde): make the zip from inside the story's folder"),
        ("an empty file", b"", "The mod file currentMod.yonde is empty: it holds no story"),
        ("a zip written to a pipe", zip_fixture(run, "infozip_pipe.zip"),
         "Zip member img/noise.bin was written by a streaming tool (its sizes come after its data): "
         "write the zip to a file, not to a pipe"),
    ]
    run.stage_shipped()
    for at, (what, mod, message) in enumerate(cases):
        start_with_mod(run, mod, first=at == 0)
        run.wait_for_output("^Message: " + message.replace("(", r"\(").replace(")", r"\)") + "$")
        wait_for_screen(run, lambda px: len(panel_lines(px)) >= 1)
        # Under the panels no progress text stays behind ("Loading mod asset 3/4")
        time.sleep(0.3)
        dismiss_messages(run)
        px = screen(run)
        text = any(px(x, y) == MAIN_TEXT_TINT for y in range(16, 60) for x in range(64, 700))
        assert text, what
        out = quit_cleanly(run)
        assert ("msg: Mod loaded!" in out) == (mod != b""), (what, out)
        assert "Got js Error" not in out and "eval failed" not in out, (what, out)
        # Said once and nothing else: a listing stopped early claims nothing of the story it did not reach
        assert out.count("Message: ") == 1, (what, out)
        assert ("Message: The mod has no main.yonde" in out) == message.startswith("The mod has no main.yonde"), \
            (what, out)


def tone_share(values, freq):
    """The share of the block's energy at freq (the block holding a whole number of its periods)."""
    n = len(values)
    w = 2 * math.pi * freq / RATE
    coeff = 2 * math.cos(w)
    s1 = s2 = 0.0
    for v in values:
        s1, s2 = v + coeff * s1 - s2, s1
    power = s1 * s1 + s2 * s2 - coeff * s1 * s2
    energy = sum(v * v for v in values)
    return 2 * power / (n * energy) if energy else 0.0


def test_a_mods_theme_is_heard_in_place_of_the_shipped_one(run):
    with open(os.path.join(run.source, "tests", "fixtures", "sound", "tone_stereo.ogg"), "rb") as f:
        tone = f.read()   # 440 Hz on the left, at half of full scale
    mod = zip_bytes([("sound/theme.ogg", tone, zipfile.ZIP_DEFLATED),
                     ("main.yonde", b'@passage mine\nMy own story\n@script print("my story entered")\n',
                      zipfile.ZIP_STORED)])
    run.stage_shipped()
    run.stage(shipped=(), files={"currentMod.yonde": mod}).start(sound="wave")
    run.wait_for_window()
    run.wait_for_output(r"^my story entered$")
    time.sleep(2.5)
    out = quit_cleanly(run)
    assert "Got js Error" not in out and "No sounds match" not in out, out

    time.sleep(0.2)
    left, _ = read_frames(run.wave_path)
    block = RATE // 10   # 44 periods of 440 Hz
    blocks = [left[b:b + block] for b in range(0, len(left) - block, block)]
    sounding = [b for b in blocks if math.sqrt(sum(v * v for v in b) / block) > 1000]
    assert len(sounding) >= 20, "%d sounding blocks" % len(sounding)
    # The last two seconds of music are the mod's tone, at the theme's volume of 0.6
    shares = [tone_share(b, 440) for b in sounding[-20:-1]]
    assert min(shares) > 0.8, shares
    levels = [math.sqrt(sum(v * v for v in b) / block) for b in sounding[-20:-1]]
    assert all(5500 < r < 8500 for r in levels), levels


if __name__ == "__main__":
    harness.main(test_zip_mod_replaces_the_picture_on_screen_and_runs_its_story,
                 test_missing_mod_is_reported,
                 test_damaged_mod_is_reported_and_frames_go_on,
                 test_quit_while_a_mod_loads,
                 test_save_survives_a_kill_during_the_next_save,
                 test_unwritable_save_says_so_and_the_story_goes_on,
                 test_no_save_is_lost_to_a_symbol_or_to_its_first_word,
                 test_a_link_named_like_the_temporary_save_is_replaced_not_written_through,
                 test_a_save_that_is_no_json_is_named_on_screen_and_the_story_goes_on,
                 test_shipped_story_gives_way_to_a_writers_own,
                 test_mods_that_bring_no_story_say_so_on_screen,
                 test_a_mods_theme_is_heard_in_place_of_the_shipped_one)
