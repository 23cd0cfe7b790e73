"""Files from outside that crashed or exhausted the earlier picture decoder, or the sound
decoder's set-up, shown through the image and audio natives of a running story: each ends
with a message and -1, and the program runs on and quits cleanly (tests/fixtures/hostile, on
the story_runtime fixture)."""
import os

import harness

HOSTILE = ["gif_named.png", "jpeg_named.png", "pnm_named.png", "huge_header.png", "truncated.png"]
OTHER_FORMATS = {"gif_named.png": "GIF", "jpeg_named.png": "JPEG"}   # named as what they are


def hostile_files(run, names, under):
    """The named files of tests/fixtures/hostile, as staged assets under the given folder."""
    folder = os.path.join(run.source, "tests", "fixtures", "hostile")
    files = {}
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            files[under + "/" + name] = f.read()
    return files


def test_hostile_pictures_are_refused_and_the_story_goes_on(run):
    files = hostile_files(run, HOSTILE, "pics")
    with open(os.path.join(run.source, "assets", "info", "pictures", "boat.png"), "rb") as f:
        files["pics/boat.png"] = f.read()
    calls = "".join('print("%s -> " + addImage_internal("assets/pics/%s") + " " + '
                    'getTextureWidth_internal("assets/pics/%s"));\n' % (n, n, n) for n in HOSTILE)
    # Running a picture as story text must leave its bytes alone: it still decodes afterwards.
    calls += 'execAsset("assets/pics/boat.png");\n'
    calls += 'print("boat -> " + addImage_internal("assets/pics/boat.png"));\n'
    files["info/main.yonde"] = calls.encode("utf-8")
    run.stage(fixture="story_runtime", assets=files).start()
    run.wait_for_window()
    run.wait_for_output(r"frame 2 ")
    out = run.output()
    for name in HOSTILE:
        assert "%s -> -1 0" % name in out, out
        if name in OTHER_FORMATS:
            line = "msg: addImage_internal: assets/pics/%s is a %s picture named .png: only PNG pictures are read" % (
                name, OTHER_FORMATS[name])
        elif name == "huge_header.png":   # refused for its size, which the message gives
            line = ("msg: addImage_internal: the image assets/pics/huge_header.png is refused: it is 100000 x 100000 "
                    "pixels, and a picture may have sides to ")
        else:
            line = "msg: addImage_internal: the image assets/pics/%s does not decode" % name
        assert line in out, out
    assert "Failed to generate assets/pics/gif_named.png(45)" in out, out
    assert "Picture assets/pics/huge_header.png of 100000 x 100000 pixels refused" in out, out
    assert "boat -> 0" in out, out
    run.quit_chord()
    assert run.wait_exit() == 0
    assert "deinited" in run.output()


# Sounds whose codebooks overflowed the stack of the decoder's set-up (one book of 2^20 entries)
# or took it seconds and a gigabyte (255 books of 2^19), in files of a few hundred bytes.
HOSTILE_SOUNDS = {"codebook_entries_huge.ogg": 1048576, "codebooks_many.ogg": 524288}


def test_hostile_sounds_are_refused_and_the_story_goes_on(run):
    files = hostile_files(run, HOSTILE_SOUNDS, "sound")
    stem = lambda name: name[:-len(".ogg")]
    calls = "".join('print("%s -> " + playMusic_internal("%s") + " " + playEffect_internal("%s"));\n'
                    % (stem(n), stem(n), stem(n)) for n in HOSTILE_SOUNDS)
    files["info/main.yonde"] = calls.encode("utf-8")
    run.stage(fixture="story_runtime", assets=files).start()
    run.wait_for_window()
    run.wait_for_output(r"frame 2 ")
    out = run.output()
    for name, entries in HOSTILE_SOUNDS.items():
        assert "%s -> -1 -1" % stem(name) in out, out
        why = ("assets/sound/%s has a codebook of %d entries (link 1), and a sound's codebooks hold at most 65536 "
               "entries each" % (name, entries))
        assert "Sound " + why in out, out
        for native in ("playMusic_internal", "playEffect_internal"):
            assert "msg: %s: the sound %s did not play: %s" % (native, stem(name), why) in out, out
    run.quit_chord()
    assert run.wait_exit() == 0
    assert "deinited" in run.output()


if __name__ == "__main__":
    harness.main(test_hostile_pictures_are_refused_and_the_story_goes_on,
                 test_hostile_sounds_are_refused_and_the_story_goes_on)
