"""Files from outside that crashed or exhausted the earlier picture decoder, shown through
the image natives of a running story: each ends with a message and -1, and the program
runs on and quits cleanly (tests/fixtures/hostile, on the story_runtime fixture)."""
import os

import harness

HOSTILE = ["gif_named.png", "jpeg_named.png", "pnm_named.png", "huge_header.png", "truncated.png"]
OTHER_FORMATS = {"gif_named.png": "GIF", "jpeg_named.png": "JPEG"}   # named as what they are


def test_hostile_pictures_are_refused_and_the_story_goes_on(run):
    folder = os.path.join(run.source, "tests", "fixtures", "hostile")
    files = {}
    for name in HOSTILE:
        with open(os.path.join(folder, name), "rb") as f:
            files["pics/" + name] = f.read()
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


if __name__ == "__main__":
    harness.main(test_hostile_pictures_are_refused_and_the_story_goes_on)
