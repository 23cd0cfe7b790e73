"""A story that fills the asset catalogue: the shipped story with enough files beside it that a
zip mod of small pictures takes the catalogue down to the entries it keeps for textures and
fonts. The mod's story shows more pictures than those entries hold, one after another, and
then a passage with large and small text and a message, in fonts that no text has used yet.
The pictures past the catalogue are refused with a message, every line of text and every
message panel still draws, and the program runs on and quits as usual. A second mod replaces
the page of the runtime's message font and takes the kept entries with fonts of its own: the
runtime's messages still draw."""
import io
import json
import os
import time
import zipfile

import harness
from test_story import lit, wait_for_screen
from test_story_feedback import MESSAGE_LINE, PANEL_PADDING, dismiss_messages, is_panel, panels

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
<big>Large words</big>
stand over
<small>small words</small>
and the main text goes on below them.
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


MAIN_TEXT_LINES = 4           # the passage of words: its large line, a plain one, its small line, a plain one


def text_lines(px):
    """(top, bottom) of each band of lit rows of the main text, top to bottom."""
    bands, top = [], None
    for y in range(0, 201):
        on = y < 200 and any(lit(px(x, y)) for x in range(64, 700))
        if on and top is None:
            top = y
        elif not on and top is not None:
            bands.append((top, y))
            top = None
    return bands


def shows_every_line(px):
    """Each line of the passage of words is drawn, its spans' lines as well as the plain ones."""
    return len(text_lines(px)) == MAIN_TEXT_LINES


def holds_text(px, top, height):
    """Light glyphs inside the band, not just the panel's dark red."""
    return any(lit(px(x, y)) and not is_panel(px(x, y)) and min(px(x, y)) > 150
               for y in range(top, top + height) for x in range(60, 1220, 2))


def every_panel_has_text(px):
    shown = panels(px)
    return bool(shown) and all(holds_text(px, top, height) for top, height in shown)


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
    wait_for_screen(run, every_panel_has_text)
    dismiss_messages(run)   # the panel that comes next is the passage's message
    run.key("1")
    run.wait_for_output(r"^the passage of words is shown$")
    run.wait_for_output(r"^Message: A message after the pictures$")
    wait_for_screen(run, every_panel_has_text)
    # The main text, with its large and small words, lies under the message panels
    dismiss_messages(run)
    wait_for_screen(run, shows_every_line)
    out = run.output()
    assert "the asset catalogue is full (%d entries)" % CATALOGUE in out, out
    assert "Assert failed" not in out, out
    run.quit_chord()
    assert run.wait_exit(timeout=60) == 0, run.output() + run.errors()
    out = run.output()
    assert out.count("deinited") == 1, out
    assert "Assert failed" not in out and "eval failed" not in out, out
    assert "ERROR: AddressSanitizer" not in run.errors(), run.errors()


# A mod that brings the page of the runtime's message font (after a picture it refuses, whose
# message has that font parsed with its page), eight fonts of its own with their pages, and
# pictures: every other member finds an entry. Its story shows pictures until only the entries kept
# for fonts are left and writes in the eight fonts, which take those; the messages that follow,
# the runtime's in the font whose page the mod replaced, must still draw.
PAGE_STARTUP_FILES = 1828      # shipped and filler files: every member of the mod finds an entry
PAGE_MOD_PICTURES = 100
MOD_FONTS = ["ModFont" + c for c in "ABCDEFGH"]
MESSAGE_PAGE = "fonts/NunitoSans-Light_22_0.png"
STORY_MESSAGE = "A message in the small font"

PAGE_STORY = """@start pictures
@passage pictures
@script var shown = 0, refused = 0;
@script for (var i = 0; i < %d; i++) { var id = addImage_internal("pics/q" + i + ".png"); if (id < 0) { refused++; } else { shown++; destroyImage(id); } }
@script print("pictures: " + shown + " shown, " + refused + " refused");
@script var fonts = %s;
@script for (var i = 0; i < fonts.length; i++) props(textImage(fonts[i], 400, 40, fonts[i]), 64, 200 + 40 * i, 1, 0xFFFFFFFF, 10);
The pictures are done.
@script msg("%s", {smallFont: true});
@script gotoPassage_internal("nowhere");
""" % (SHOWN, json.dumps(MOD_FONTS), STORY_MESSAGE)


def page_mod_bytes(source):
    def shipped(name):
        with open(os.path.join(source, "assets", name), "rb") as f:
            return f.read()
    font_text = shipped("fonts/NunitoSans-Light_26.fnt").decode()
    font_page = shipped("fonts/NunitoSans-Light_26_0.png")
    picture = harness.png_bytes(4, 4, bytes([40, 200, 40]) * 16)
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("main.yonde", PAGE_STORY)
        z.writestr("pics/broken.png", b"not a picture")
        for i in range(PAGE_MOD_PICTURES):
            z.writestr("pics/q%d.png" % i, picture)
        for name in MOD_FONTS:
            z.writestr("fonts/%s.fnt" % name, font_text.replace("NunitoSans-Light_26_0.png", name + "_0.png"))
            z.writestr("fonts/%s_0.png" % name, font_page)
        z.writestr(MESSAGE_PAGE, shipped(MESSAGE_PAGE))
    return out.getvalue()


def test_a_font_page_a_mod_replaces_still_draws_the_runtime_messages_in_a_full_catalogue(run):
    fillers = PAGE_STARTUP_FILES - shipped_files(run.source)
    run.stage_shipped()
    run.stage(shipped=(), assets={"filler/f%04d.txt" % i: "x" for i in range(fillers)},
              files={"currentMod.yonde": page_mod_bytes(run.source)})
    run.start()
    run.wait_for_window()
    run.wait_for_output(r"^Found %d assets$" % PAGE_STARTUP_FILES)
    run.wait_for_output(r"^msg: Mod image assets/pics/broken\.png is refused")
    m = run.wait_for_output(r"^pictures: (\d+) shown, (\d+) refused$", timeout=120)
    assert int(m.group(2)) > 0, m.group(0)
    assert "mod assets are refused" not in run.output(), run.output()
    run.wait_for_output(r"^Message: %s$" % STORY_MESSAGE)
    run.wait_for_output(r"^Message: There is no passage nowhere")
    # Both lines come in one panel, drawn whatever other panel is still up
    two_lines = PANEL_PADDING + 2 * MESSAGE_LINE
    wait_for_screen(run, lambda px: any(h >= two_lines for _, h in panels(px)) and every_panel_has_text(px))
    run.quit_chord()
    assert run.wait_exit(timeout=60) == 0, run.output() + run.errors()
    out = run.output()
    assert "Assert failed" not in out and "eval failed" not in out, out


if __name__ == "__main__":
    harness.main(test_pictures_past_a_full_catalogue_are_refused_and_every_text_draws,
                 test_a_font_page_a_mod_replaces_still_draws_the_runtime_messages_in_a_full_catalogue)
