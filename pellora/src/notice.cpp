// The runtime's own message panel. Notices are rare (start-up failures, a missing __update), so
// each line that comes or goes rebuilds the two sprites rather than keeping a canvas large
// enough for any text.
#include "notice.h"

#include <cstdarg>
#include <cstring>

#include "game.h"
#include "logLine.h"
#include "stringTools.h"
#include "zellSprite.h"
#include "zellSpriteText.h"

// The panel's sprites for its text as it stands now; none while it has no line.
static void buildPanel(NoticePanel* n) {
    if (n->panel) spriteDestroy(n->panel);   // the label with it, as its child
    n->panel = nullptr;
    n->label = nullptr;
    if (n->lineCount == 0) return;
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

static void showNoticeOf(NoticeTopic topic, const char* text) {
    NoticePanel* n = &game->notice;
    if (!text) return;
    if (n->lineCount == NOTICE_LINES_MAX) return;   // a full panel keeps its first notices, the first cause
    size_t used = strlen(n->text);
    size_t needed = (used ? 1 : 0) + strlen(text);
    if (used + needed >= (size_t)NOTICE_TEXT_SIZE) return;
    if (used) appendStringEnd(n->text, NOTICE_TEXT_SIZE, "\n");
    NoticeLine* line = &n->lines[n->lineCount++];
    line->start = (int32)strlen(n->text);
    line->length = (int32)strlen(text);
    line->topic = topic;
    appendStringEnd(n->text, NOTICE_TEXT_SIZE, text);
    buildPanel(n);
}

void showNotice(const char* text) { showNoticeOf(NOTICE_LASTING, text); }

static void tellOnNoticeFrom(NoticeTopic topic, const char* format, va_list args) __attribute__((format(printf, 2, 0)));

static void tellOnNoticeFrom(NoticeTopic topic, const char* format, va_list args) {
    char text[LOG_MSG_SIZE];
    printLogLine(text, format, args);
    showNoticeOf(topic, text);
}

void tellOnNotice(const char* format, ...) {
    va_list args;
    va_start(args, format);
    tellOnNoticeFrom(NOTICE_LASTING, format, args);
    va_end(args);
}

void tellOnNoticeOf(NoticeTopic topic, const char* format, ...) {
    va_list args;
    va_start(args, format);
    tellOnNoticeFrom(topic, format, args);
    va_end(args);
}

// The lines that stay are joined again, in their order, at the front of the text.
void withdrawNotice(NoticeTopic topic) {
    NoticePanel* n = &game->notice;
    char kept[NOTICE_TEXT_SIZE] = "";
    int32 keptLines = 0;
    for (int32 i = 0; i < n->lineCount; i++) {
        NoticeLine line = n->lines[i];
        if (line.topic == topic) continue;
        int32 start = (int32)strlen(kept) + (keptLines ? 1 : 0);
        if (keptLines) appendStringEnd(kept, NOTICE_TEXT_SIZE, "\n");
        memcpy(kept + start, n->text + line.start, (size_t)line.length);
        kept[start + line.length] = 0;
        n->lines[keptLines++] = {start, line.length, line.topic};
    }
    if (keptLines == n->lineCount) return;
    memcpy(n->text, kept, sizeof kept);
    n->lineCount = keptLines;
    buildPanel(n);
}
