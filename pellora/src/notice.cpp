// The runtime's own message panel. Notices are rare (start-up failures), so each one rebuilds
// the two sprites rather than keeping a canvas large enough for any text.
#include "notice.h"

#include <cstdarg>
#include <cstring>

#include "game.h"
#include "story.h"
#include "stringTools.h"
#include "zellSprite.h"
#include "zellSpriteText.h"

void showNotice(const char* text) {
    NoticePanel* n = &game->notice;
    if (!text) return;
    size_t used = strlen(n->text);
    size_t needed = (used ? 1 : 0) + strlen(text);
    if (used + needed >= (size_t)NOTICE_TEXT_SIZE) return;   // a full panel keeps its first notices, the first cause
    if (used) appendStringEnd(n->text, NOTICE_TEXT_SIZE, "\n");
    appendStringEnd(n->text, NOTICE_TEXT_SIZE, text);

    if (n->panel) spriteDestroy(n->panel);   // the label with it, as its child
    Sprite* label = spriteCreate(nullptr, nullptr, 0);
    spriteSetCanvas(label, NOTICE_TEXT_WIDTH, NOTICE_TEXT_HEIGHT);
    copyStringCut(label->fontName, SPRITE_FONT_NAME_SIZE, NOTICE_FONT);
    spriteSetTextVerbatim(label, n->text);
    int32 height = label->textHeight + 2 * NOTICE_PADDING;
    if (height > NOTICE_TEXT_HEIGHT + 2 * NOTICE_PADDING) height = NOTICE_TEXT_HEIGHT + 2 * NOTICE_PADDING;
    Sprite* panel = spriteCreate(nullptr, nullptr, 0);
    spriteFillColour(panel, NOTICE_WIDTH, height, NOTICE_COLOUR);
    panel->x = (f32)NOTICE_X;
    panel->y = (f32)NOTICE_Y;
    panel->layer = NOTICE_LAYER;
    spriteAddChild(panel, label);
    label->x = (f32)(2 * NOTICE_PADDING);
    label->y = (f32)NOTICE_PADDING;
    label->tint = NOTICE_TEXT_TINT;
    label->layer = NOTICE_LAYER + 1;
    n->panel = panel;
    n->label = label;
}

void tellOnNotice(const char* format, ...) {
    char text[LOG_MSG_SIZE];
    va_list args;
    va_start(args, format);
    printLogLine(text, format, args);
    va_end(args);
    showNotice(text);
}
