"""A story that fills the asset catalogue: the shipped story with enough files beside it that a
zip mod of small pictures takes the catalogue down to the entries it keeps for textures and
fonts. The mod's story shows more pictures than those entries hold, one after another, and
then a passage with large and small text and a message, in fonts that no text has used yet.
The pictures past the catalogue are refused with a message, every text still draws, and the
program runs on and quits as usual."""
import io
import os
import time
import zipfile

import harness
from test_story import MAIN_TEXT_TINT, lit, screen, wait_for_screen
from test_story_feedback import PANEL_PROBE_X, dismiss_messages, is_panel, panel_lines

CATALOGUE = 2048
STARTUP_FILES = 1880        # shipped and filler files: the mod files about a hundred members, then is refused
MOD_PICTURES = 200
SHOWN = 150                 # pictures the mod's story shows, one after another

STORY = """@start pictures
@passage pictures
@script var shown = 0, refused = 0;
@script for (var i = 0; i < %d; i++) { var id = addImage_internal("pics/p" + i + ".png"); if (id < 0) { refused++; } else { shown++; destroyImage(id); } }
@script print("pictures: " + shown + " shown, " + refused + " refused");
The pictures are done.
@choice words Go on
@passage words
<big>Large words</big> stand over <small>small words</small>, and the main text goes on below them.
@script msg("A message after the pictures");
@script print("the passage of words is shown");
@choice pictures Back
""" % SHOWN


def shipped_files(source):
    return sum(len([f for f in files if not f.startswith(".")]) for _, _, files in os.walk(os.path.join(source, "assets")))


def mod_bytes():
    picture = harness.png_bytes(4, 4, bytes([200, 40, 40]) * 16)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("main.yonde", STORY)   # first, so the story finds an entry
        for i in range(MOD_PICTURES):
            z.writestr("pics/p%d.png" % i, picture)
    return out.getvalue()


def shows_main_text(px):
    return any(px(x, y) == MAIN_TEXT_TINT for y in range(0, 120) for x in range(64, 600))


def panel_has_text(px):
    """The top message panel holds light glyphs, not just its dark red."""
    top = next((y for y in range(0, 300) if is_panel(px(PANEL_PROBE_X, y))), None)
    if top is None:
        return False
    return any(lit(px(x, y)) and not is_panel(px(x, y)) and min(px(x, y)) > 150
               for y in range(top, top + 40) for x in range(60, 700, 2))


def test_pictures_past_a_full_catalogue_are_refused_and_every_text_draws(run):
    fillers = STARTUP_FILES - shipped_files(run.source)
    run.stage_shipped()
    run.stage(shipped=(), assets={"filler/f%04d.txt" % i: "x" for i in range(fillers)},
              files={"currentMod.yonde": mod_bytes()})
    run.start()
    run.wait_for_window()
    run.wait_for_output(r"^Found %d assets$" % STARTUP_FILES)
    m = run.wait_for_output(r"^pictures: (\d+) shown, (\d+) refused$", timeout=120)
    shown, refused = int(m.group(1)), int(m.group(2))
    assert shown + refused == SHOWN and shown > 0 and refused > 0, m.group(0)
    run.wait_for_output(r"^msg: \d+ mod assets are refused, from assets/pics/p\d+\.png to assets/pics/p%d\.png: "
                        r"the asset catalogue is full" % (MOD_PICTURES - 1))
    # The summary of the refused members is drawn in the small message font
    wait_for_screen(run, panel_has_text)
    run.key("1")
    run.wait_for_output(r"^the passage of words is shown$")
    run.wait_for_output(r"^Message: A message after the pictures$")
    wait_for_screen(run, lambda px: len(panel_lines(px)) >= 1 and panel_has_text(px))
    # The main text, with its large and small words, lies under the message panels
    dismiss_messages(run)
    wait_for_screen(run, shows_main_text)
    out = run.output()
    assert "the asset catalogue is full (%d entries)" % CATALOGUE in out, out
    assert "Assert failed" not in out, out
    run.quit_chord()
    assert run.wait_exit(timeout=60) == 0, run.output() + run.errors()
    out = run.output()
    assert out.count("deinited") == 1, out
    assert "Assert failed" not in out and "eval failed" not in out, out
    assert "ERROR: AddressSanitizer" not in run.errors(), run.errors()


if __name__ == "__main__":
    harness.main(test_pictures_past_a_full_catalogue_are_refused_and_every_text_draws)
