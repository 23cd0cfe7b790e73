// The story's side of the runtime: the arrays and functions the runtime calls (keys, images,
// __update, msg, clear, append, getAudioById), the passage screen the converted story
// drives (beginPassage, showPicture, addChoice, gotoPassage), and the loading of a story of
// one's own from the mod file.

var keys = [];
for (var k = 0; k < 512; k++) keys[k] = KEY_RELEASED;
var images = [];
var tweens = [];

var CHOICE_FONT = "NunitoSans-Light_30";
var CHOICE_TINT = 0xFFB8D8E8;
var CHOICE_HOVER_TINT = 0xFFFFFFFF;
var CHOICE_TOP = gameHeight - 136;
var CHOICE_STEP = 42;
var CHOICE_ROWS = 3;
var CHOICE_LAYER = 30;
var PICTURE_LAYER = 25;
var PICTURE_HOVER_GROWTH = 0.08;    // a hovered picture grows by this share of its size
var PICTURE_LIFT_STEP = 1 / 15;     // per frame: a quarter of a second to lift or settle
var MESSAGE_LAYER = 5000;
var MESSAGES_MAX = 3;
var MESSAGE_BURST_LINES = 24;       // lines of one panel; a longer burst ends with a count
var MESSAGE_SHORT_LINES = 8;        // more lines than this need the tall panel
var KEY_DIGIT_1 = 49;
var KEY_CTRL = 307;                 // with Ctrl held a digit picks a replay slot, not a choice

setFontTag("big", "NunitoSans-Light_30");
setFontTag("small", "NunitoSans-Light_22");

// Images

function props(id, x, y, alpha, tint, layer) {
    setImageProps(id, x, y, 1, 1, 0, 0, alpha, 0, tint, layer, true, false, false);
}

function textImage(text, width, height, font) {
    var id = addEmptyImage_internal(width, height);
    if (id < 0) return -1;
    images[id] = {};
    setImageFont(id, font);
    setImageText_internal(id, text);
    getTextSize(id, id);
    return id;
}

// Bytes of the pointer flags of an image, as the previous frame left them
var FLAG_JUST_PRESSED = 0;
var FLAG_JUST_RELEASED = 1;
var FLAG_HOVERED = 5;

function hovered(id) {
    return getImageProps_internal(id)[FLAG_HOVERED] === 1;
}

function fadeIn(target, seconds) {
    var source = {alpha: 0};
    tweens.push({startParams: {alpha: 0}, params: {alpha: 1}, elapsed: 0, totalTime: seconds,
                 source: source, target: target});
}

function stepTweens() {
    if (tweens.length === 0) return;
    iterTweens_internal(tweens);
    var running = [];
    for (var i = 0; i < tweens.length; i++) {
        var t = tweens[i];
        var done = t.elapsed >= t.totalTime;
        t.target.alpha = done ? 1 : t.source.alpha;
        t.target.apply();
        if (!done) running.push(t);
    }
    tweens = running;
}

// Messages: errors and warnings shown on screen for a while, newest at the bottom. Messages
// wait for the next frame, and a burst of them (a story's mistakes at load) shows as one
// panel, a line each, so none is pushed out by the others; the terminal has every one.

var messages = [];
var waiting = [];

function layoutMessages() {
    var y = 12;
    for (var i = 0; i < messages.length; i++) {
        props(messages[i].panel, 40, y, 0.92, 0, MESSAGE_LAYER);
        y += messages[i].height + 8;
    }
}

function dropMessage(index) {
    destroyImage(messages[index].panel);
    messages.splice(index, 1);
}

function msg(text, options) {
    text = String(text);
    print("Message: " + text);
    waiting.push({text: text, options: options || {}});
}

// The messages of one frame as one: small text only if all ask for it, the largest extra time.
function joinMessages(burst) {
    if (burst.length === 1) return burst[0];
    var lines = [], small = true, huge = burst.length > MESSAGE_SHORT_LINES, extra = 0;
    for (var i = 0; i < burst.length; i++) {
        var o = burst[i].options;
        if (i < MESSAGE_BURST_LINES) lines.push(burst[i].text);
        small = small && !!o.smallFont;
        huge = huge || !!o.hugeTexture;
        extra = Math.max(extra, o.extraTime || 0);
    }
    if (burst.length > MESSAGE_BURST_LINES) {
        lines.push("... and " + (burst.length - MESSAGE_BURST_LINES) + " more: the terminal has them all");
    }
    return {text: lines.join("\n"), options: {smallFont: small, hugeTexture: huge, extraTime: extra}};
}

function showMessage(text, options) {
    while (messages.length >= MESSAGES_MAX) dropMessage(0);
    var font = options.smallFont ? "NunitoSans-Light_22" : "NunitoSans-Light_30";
    var label = textImage(text, 1160, options.hugeTexture ? 640 : 200, font);
    if (label < 0) return;
    var height = Math.min(images[label].textHeight + 20, options.hugeTexture ? 660 : 220);
    var panel = addRectImage_internal(1200, height, 0x3A1420);
    if (panel < 0) {
        destroyImage(label);
        return;
    }
    addChild_internal(panel, label);
    props(label, 20, 10, 1, 0xFFFFF0F0, MESSAGE_LAYER + 1);
    messages.push({panel: panel, height: height, until: time + 4 + (options.extraTime || 0) / 4});
}

function stepMessages() {
    var changed = waiting.length > 0;
    if (changed) {
        var shown = joinMessages(waiting);
        showMessage(shown.text, shown.options);
    }
    waiting = [];
    for (var i = messages.length - 1; i >= 0; i--) {
        if (time > messages[i].until || (mouseJustUp && hovered(messages[i].panel))) {
            dropMessage(i);
            changed = true;
        }
    }
    if (changed) layoutMessages();
}

// Loading progress of a mod

function clear() {
    setMainText("");
}

function append(text) {
    append_internal(String(text));
}

// Audio: the objects of the sounds the story keeps; any other id answers with a quiet object.
// The runtime calls destroy() when a sound has ended, and fileReplaced() when a mod has
// replaced the file it plays (it plays on from the old bytes until it is started again).

var audios = [];

function getAudioById(id) {
    return audios[id] || {destroy: function () {}};
}

// Sound: the theme plays under the whole story, and taking a choice makes a soft pluck. A mod
// that brings its own sound/theme.ogg is heard at once: the theme starts again from that file.

var THEME_VOLUME = 0.6;
var themeId = -1;

function playTheme() {
    themeId = playMusic_internal("theme");
    if (themeId >= 0) audios[themeId] = {destroy: forgetTheme, fileReplaced: restartTheme};
}

function forgetTheme() {
    audios[themeId] = undefined;
    themeId = -1;
}

function restartTheme() {
    destroyAudio(themeId);
    forgetTheme();
    playTheme();
}

addSoundTweak("theme", THEME_VOLUME);
playTheme();

function choiceSound() {
    playEffect_internal("choice");
}

// The text panel (the runtime's animated text area, drawn above everything else): a passage
// asks for a title card that zooms in, or a line that waves, with an @script line. The panel
// shows its text from the next frame on, fades at the end, and is cleared when a passage begins.

var PANEL_WIDTH = 1024;
var PANEL_HEIGHT = 160;
var PANEL_COLOUR = 0xE8D8B8;         // warm lamp light; the alpha byte is added
var PANEL_FADE = 1.2;                // seconds of fading at the end
var panel = null;                    // {text, x, y, seconds, effect, shownAt}

resizeTextArea_internal(PANEL_WIDTH, PANEL_HEIGHT);

function panelTint(alpha) {
    // alpha 0 would show the glyphs untinted, so the faintest is 1
    return Math.max(1, Math.min(255, Math.floor(alpha))) * 16777216 + PANEL_COLOUR;
}

function showPanel(text, centreX, y, seconds, effect) {
    panel = {text: text, x: centreX, y: y, seconds: seconds, effect: effect, shownAt: null};
}

function titleCard(text) {
    showPanel(text, gameWidth / 2, 300, 6, function () {
        setTextAreaZoomTime_internal(1.6);
        setTextAreaZoomIn_internal();
    });
}

function wavingLine(text) {
    showPanel(text, gameWidth / 2, 380, 9, function () {
        setTextAreaWave_internal(5, 7, 2);
    });
}

function clearPanel() {
    if (panel === null) return;
    panel = null;
    resetTextAreaModes_internal();
    setTextArea_internal("");
}

function stepPanel() {
    if (panel === null) return;
    if (panel.shownAt === null) {
        resetTextAreaModes_internal();
        panel.effect();
        setTextAreaTint_internal(panelTint(255));
        setTextArea_internal(panel.text);
        moveTextArea_internal(Math.floor(panel.x - getTextAreaWidth_internal() / 2), panel.y);
        panel.shownAt = time;
        return;
    }
    var left = panel.shownAt + panel.seconds - time;
    if (left <= 0) clearPanel();
    else if (left < PANEL_FADE) setTextAreaTint_internal(panelTint(255 * left / PANEL_FADE));
}

// The passage screen: the main text above, choices and pictures in the band below it.

var choices = [];
var pictures = [];
var nextPassage = null;

function beginPassage(name) {
    for (var i = 0; i < choices.length; i++) destroyImage(choices[i].id);
    for (var j = 0; j < pictures.length; j++) destroyImage(pictures[j].id);
    choices = [];
    pictures = [];
    tweens = [];
    clearPanel();
}

// Why the picture just asked for was refused, from what the image natives leave in three globals:
// refusedImageFormat names what a picture file of another kind is, refusedImageReason why a PNG
// file was refused (its size), refusedImageCase the picture whose path differs only in case.
function refusedPictureReason() {
    var format = typeof refusedImageFormat === "string" ? refusedImageFormat : "";
    var reason = typeof refusedImageReason === "string" ? refusedImageReason : "";
    var near = typeof refusedImageCase === "string" ? refusedImageCase : "";
    if (format !== "") return ", which is a " + format + ": only PNG pictures are read";
    if (reason !== "") return ", which is refused: " + reason;
    if (near !== "") return ", which is no image, but there is " + near + ": picture names are matched case for case";
    return ", which is no image";
}

// The @picture lines told that their picture lies wholly outside the window, by line and place:
// each is said once, not at every entry of its passage.
var offScreenTold = {};

function tellOffScreen(id, image, x, y, line) {
    var key = line + " " + image + " " + x + " " + y;
    if (offScreenTold[key]) return;
    images[id] = images[id] || {};
    getImageSize(id, id);
    var w = images[id].width, h = images[id].height;
    if (x < gameWidth && y < gameHeight && x + w > 0 && y + h > 0) return;
    offScreenTold[key] = true;
    storyMistake(line, "@picture " + image + " at " + x + ", " + y + " lies wholly outside the window (" + gameWidth +
                 " x " + gameHeight + " pixels; the picture is " + w + " x " + h + "): nothing of it shows");
}

// line: the story line of the @picture, named on screen when there is no such image, or when the
// picture lies wholly outside the window.
function showPicture(image, x, y, line) {
    var id = addImage_internal(image);
    if (id < 0) {
        storyMistake(line, "@picture shows " + image + refusedPictureReason());
        return;
    }
    tellOffScreen(id, image, x, y, line);
    var picture = {id: id, x: x, y: y, alpha: 0, lift: 0};
    picture.apply = function () {
        // grows about its centre as it lifts, overshooting a little on the way up
        var scale = 1 + PICTURE_HOVER_GROWTH * tweenEase(this.lift, BACK_OUT);
        setImageProps(this.id, this.x, this.y, scale, scale, 0, 0, this.alpha, 0, 0, PICTURE_LAYER, true, true, false);
    };
    picture.apply();
    pictures.push(picture);
    fadeIn(picture, 0.8);
}

// A picture under the pointer lifts towards the reader; it settles back when the pointer leaves.
function stepPictures() {
    for (var i = 0; i < pictures.length; i++) {
        var p = pictures[i];
        var goal = hovered(p.id) ? 1 : 0;
        if (p.lift === goal) continue;
        p.lift = goal > p.lift ? Math.min(1, p.lift + PICTURE_LIFT_STEP) : Math.max(0, p.lift - PICTURE_LIFT_STEP);
        p.apply();
    }
}

function addChoice(target, label) {
    var n = choices.length;
    var id = textImage((n + 1) + ". " + label, 560, 40, CHOICE_FONT);
    if (id < 0) return;
    var x = 64 + Math.floor(n / CHOICE_ROWS) * 580;
    var y = CHOICE_TOP + (n % CHOICE_ROWS) * CHOICE_STEP;
    choices.push({id: id, target: target, x: x, y: y, lit: false, pressedOn: false});
    props(id, x, y, 1, CHOICE_TINT, CHOICE_LAYER);
}

function gotoPassage(name) {
    gotoPassage_internal(name);
}

// The runtime makes the main-text sprite at the end of the first frame, and only from then on
// does setMainText put the text at the top of its scroll range. The story's opening passage
// waits for the sprite, so it shows where every later passage does.
var framesRun = 0;
var openingPassage = null;

// The story opened last wins: a mod whose story runs in the first frame, before the opening
// passage of the shipped story was entered, must not see that one entered over its own.
function openStory(name) {
    if (framesRun === 0) {
        openingPassage = name;
        return;
    }
    openingPassage = null;
    gotoPassage(name);
}

function enterOpeningPassage() {
    if (framesRun++ === 0 || openingPassage === null) return;
    var name = openingPassage;
    openingPassage = null;
    gotoPassage(name);
}

function ctrlHeld() {
    return keys[KEY_CTRL] === KEY_PRESSED || keys[KEY_CTRL] === KEY_JUST_PRESSED;
}

// A choice is taken by its key, or by a press and a release both on it: a release that ends
// a drag begun elsewhere (the text scrolled by dragging) takes nothing. The flags read here
// are those of the previous frame, so a release seen in mouseJustUp reaches them a frame
// later; only then does it end the press that a choice remembers.
var releasedLastFrame = false;

function stepChoices() {
    var digits = !ctrlHeld();
    var taken = null;
    for (var i = 0; i < choices.length; i++) {
        var c = choices[i];
        var flags = getImageProps_internal(c.id);
        var lit = flags[FLAG_HOVERED] === 1;
        if (lit !== c.lit) {
            c.lit = lit;
            props(c.id, c.x, c.y, 1, lit ? CHOICE_HOVER_TINT : CHOICE_TINT, CHOICE_LAYER);
        }
        if (flags[FLAG_JUST_PRESSED] === 1) c.pressedOn = true;
        if (taken === null && ((c.pressedOn && flags[FLAG_JUST_RELEASED] === 1) ||
                               (digits && keys[KEY_DIGIT_1 + i] === KEY_JUST_PRESSED))) {
            taken = c;
        }
        if (releasedLastFrame) c.pressedOn = false;
    }
    releasedLastFrame = !!mouseJustUp;
    if (taken !== null) {
        choiceSound();
        nextPassage = taken.target;
    }
}

// A story of one's own: the mod file currentMod.yonde beside the program, when there is one,
// is loaded on the first frame, after the shipped story has started, and takes its place.
var ownStoryChecked = false;

function loadOwnStory() {
    if (ownStoryChecked) return;
    ownStoryChecked = true;
    loadMod_internal();
}

function __update() {
    loadOwnStory();
    enterOpeningPassage();
    stepMessages();
    stepTweens();
    stepPictures();
    stepChoices();
    stepPanel();
    if (nextPassage !== null) {
        var name = nextPassage;
        nextPassage = null;
        gotoPassage(name);
    }
}
