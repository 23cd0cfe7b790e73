"""The story's own shaders decide the screen: a still scene drawn with the shipped shaders,
with a default fragment shader that swaps red and blue, and with the shipped one written out
differently."""
import os

import harness
from test_render import quadrants

PROGRAMS = ("default", "renderTexture", "tilemap", "particle")
SHIPPED_FRAG = "fragColour = colour + u_colour;"
PARSER_FIXTURE = os.path.join("tests", "fixtures", "probe", "assets", "info", "passageParser.js")


def sources(run, frag=None):
    """The four programs' eight sources from the shipped story, default.frag replaced by frag."""
    out = {}
    for name in PROGRAMS:
        for ext in ("vert", "frag"):
            with open(os.path.join(run.source, "assets", "shader", name + "." + ext)) as f:
                out["shader/%s.%s" % (name, ext)] = f.read()
    if frag is not None:
        out["shader/default.frag"] = frag
    return out


def shipped_frag(run):
    return sources(run)["shader/default.frag"]


def still_screen(run, frag=None):
    """Stages the fixture with only the eight sources (and the shipped fonts), waits for a still
    frame and returns the window's pixels as rows of (r, g, b); the run ends cleanly."""
    assets = sources(run, frag)
    assets["pictures/quadrants.png"] = quadrants()
    with open(os.path.join(run.source, PARSER_FIXTURE)) as f:
        assets["info/passageParser.js"] = f.read()
    run.stage(fixture="shaders", assets=assets, shipped=("fonts",)).start()
    run.wait_for_window()
    run.wait_for_output("shader story loaded")
    run.wait_for_output(r"^still 10$", timeout=30)
    _, w, _, rgb = run.screenshot()
    wx, wy, ww, wh = run.window_geometry()
    screen = [[harness.pixel(rgb, w, wx + x, wy + y) for x in range(ww)] for y in range(wh)]
    run.quit_chord()
    assert run.wait_exit() == 0
    assert "gl error:" not in run.output(), run.output()
    assert "Missing shader source" not in run.output()
    return screen


def screen_with(run, frag):
    with harness.Run(run.exe, run.source, run.x11close) as other:
        return still_screen(other, frag)


def test_a_story_with_the_four_programs_starts_and_draws(run):
    staged = still_screen(run)
    shader_files = sorted(os.listdir(run.path("assets/shader")))
    assert len(shader_files) == 8, shader_files
    assert staged[60][100] == (255, 0, 0)      # the rectangle
    assert staged[20][100] == (0, 0, 0)        # above it


def test_the_story_default_fragment_shader_decides_the_screen(run):
    swapped_frag = shipped_frag(run).replace(SHIPPED_FRAG, "fragColour = (colour + u_colour).bgra;")
    assert swapped_frag != shipped_frag(run)
    shipped = still_screen(run)
    swapped = screen_with(run, swapped_frag)

    assert shipped[60][100] == (255, 0, 0) and swapped[60][100] == (0, 0, 255), "the red rectangle shows blue"
    # The text, tinted so that its red and blue differ, and the rotated half-transparent image
    # over the green panel (where its blended pixels mix channels), each with red and blue swapped.
    regions = {"text": (40, 300, 700, 80), "turned image": (400, 60, 160, 200)}
    for name, (x0, y0, w, h) in regions.items():
        coloured = wrong = 0
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                r, g, b = shipped[y][x]
                coloured += r != b
                wrong += swapped[y][x] != (b, g, r)
        assert coloured > 200, (name, coloured)
        assert wrong == 0, (name, wrong)
    differ = sum(1 for y, row in enumerate(shipped) for x, (r, g, b) in enumerate(row) if swapped[y][x] != (b, g, r))
    assert differ == 0, differ


def test_the_shipped_default_written_otherwise_gives_the_same_screen(run):
    shipped = still_screen(run)
    # A comment and new line breaks: the same tokens, so the batched pass as for the shipped text.
    commented = shipped_frag(run).replace("void main() {", "// the same program, said again\nvoid  main()\n{")
    # The same sum the other way round: other tokens, so the per-sprite pass with this program.
    reordered = shipped_frag(run).replace(SHIPPED_FRAG, "fragColour = u_colour + colour;")
    for name, frag in (("commented", commented), ("reordered", reordered)):
        assert frag != shipped_frag(run)
        other = screen_with(run, frag)
        differ = sum(1 for y, row in enumerate(shipped) for x, p in enumerate(row) if other[y][x] != p)
        assert differ == 0, (name, differ)


if __name__ == "__main__":
    harness.main(test_a_story_with_the_four_programs_starts_and_draws,
                 test_the_story_default_fragment_shader_decides_the_screen,
                 test_the_shipped_default_written_otherwise_gives_the_same_screen)
