// Story files (.yonde) to script code. The runtime hands every story text to runMod, with the
// catalogue's PNG paths, and evaluates the source it returns.
//
// A story file is read line by line:
//   # words              a comment, ignored
//   @passage NAME        begins the passage NAME (a name is one word)
//   @choice NAME words   a choice that leads to the passage NAME; the words are its label
//   @picture IMAGE X Y   shows the catalogue image IMAGE at X, Y while the passage is shown
//   @script CODE         one line of script code, run when the passage is entered
//   @start NAME          the passage the story opens with (the first passage otherwise)
//   any other line       text of the passage, shown in the main text; font tags allowed
// Text outside a passage (before the first @passage) is not shown. A text without any @passage
// line that compiles as script code is script code already (a downloaded script, say) and is
// returned unchanged; one that does not compile is a story all the same.
//
// Mistakes are reported on screen (through msg) as "Story line N: ..." with the line of the
// story file:
//   at load, before the story starts: a malformed command, text outside a passage (once for
//   a run of such lines), a story without passages, a passage name defined again (the later
//   passage is the one that runs), a @choice or @start naming no passage, or only a passage of
//   the story loaded before (it leads there all the same), a @picture name that finds more
//   than one picture (once a name, at its first line: the one it shows and another, and the
//   lines that use the name), a passage with nothing in it (no text, choice, picture or
//   @script line), a closing font tag where no span is open (it shows as text), more choices in a
//   passage than the screen shows (the later ones are left out), a @script line that does not
//   parse (it is left out; the rest runs; one that opens a brace for a later line to close is
//   told that a line is a whole statement), and, once, a story with more passages than the
//   runtime keeps (those beyond are left out);
//   while the story runs: an error thrown by a @script line (storyScriptFailed) and, from
//   the passage screen, a @picture naming no image (with a picture whose path differs from the
//   name only in case, when there is one), a picture that is no PNG or one refused for its size
//   (storyMistake), and, once, a picture that lies wholly outside the window.
// A @start naming no passage opens the first passage instead.

var MOD_WRAP_HEAD = "try {\n";          // a plain-text mod's wrapper: this, the story, then
var MOD_WRAP_CATCH = "\n} catch (e) {";  // this, a handler on one line, and "}\n" at the very end
var PASSAGE_LINE = /^@passage[ \t]/m;
var STORY_MESSAGE_OPTIONS = {smallFont: true, extraTime: 20};
var PASSAGES_KEPT = 4096;   // passages the runtime stores, over every story loaded
var PICTURE_NAMES_CHECKED = 4096;   // distinct @picture names a story has looked up at load; the rest are not
var PICTURE_PATHS_READ = 2048;      // picture paths read from runMod's list, as many as the catalogue holds files
var PICTURE_LINES_NAMED = 8;       // story lines named for a @picture name that finds several; the rest are counted
var PICTURE_PATH_LONGEST = 255;     // characters of a catalogue path; a longer text in the list is no path
var CHOICES_SHOWN = 6;      // choices the passage screen has room for (interConfig.js: two columns of three)

// Every passage name that a converted story has defined so far: a later story (a mod) may
// lead into the passages of an earlier one. They take room in the runtime's passage table.
var knownPassages = {};
var knownPassageCount = 0;

// picturePaths: the catalogue's PNG paths in its order, made by the runtime for this call (a
// story's own globals never take part in the conversion).
function runMod(text, picturePaths) {
    // A plain-text mod arrives wrapped in a try block: convert what is inside it.
    var wrapped = unwrapMod(text);
    if (wrapped) return MOD_WRAP_HEAD + runMod(wrapped[0], picturePaths) + MOD_WRAP_CATCH + wrapped[1] + "}\n";
    var scriptError = null;
    if (!PASSAGE_LINE.test(text)) {
        scriptError = compileError(text);
        if (scriptError === null) return text;
    }
    var story = parseStory(text, scriptError);
    checkStory(story, picturePaths);
    return convertStory(story);
}

// [story, handler] of a text in the plain-text mod's wrapper, else null. Found with string
// searches, not a pattern: a pattern over a whole story of megabytes costs seconds here.
function unwrapMod(text) {
    if (text.substring(0, MOD_WRAP_HEAD.length) !== MOD_WRAP_HEAD) return null;
    var end = text.length - 2;
    if (end < MOD_WRAP_HEAD.length || text.substring(end) !== "}\n") return null;
    var at = text.lastIndexOf(MOD_WRAP_CATCH, end);
    if (at < MOD_WRAP_HEAD.length) return null;
    var handler = text.substring(at + MOD_WRAP_CATCH.length, end);
    if (handler.indexOf("\n") >= 0) return null;
    return [text.substring(MOD_WRAP_HEAD.length, at), handler];
}

// One word and the rest of a command's line. Most lines of a big story pass through here, so
// it looks for the blanks itself rather than through patterns.
function isBlank(code) {
    return code === CHAR_SPACE || code === CHAR_TAB;
}

function skipBlanks(text, at) {
    while (at < text.length && isBlank(text.charCodeAt(at))) at++;
    return at;
}

function splitWord(rest) {
    var start = skipBlanks(rest, 0);
    var space = rest.indexOf(" ", start), tab = rest.indexOf("\t", start);
    var end = space < 0 ? tab : (tab < 0 ? space : Math.min(space, tab));
    if (end < 0) return [rest.substring(start), ""];
    return [rest.substring(start, end), rest.substring(skipBlanks(rest, end))];
}

function storyProblem(line, text) {
    return "Story line " + line + ": " + text;
}

function addProblem(story, line, text) {
    story.problems.push({line: line, text: storyProblem(line, text)});
}

var CHAR_HASH = 35, CHAR_AT = 64, CHAR_CR = 13, CHAR_SPACE = 32, CHAR_TAB = 9, CHAR_P = 112, CHAR_A = 97, CHAR_S = 115,
    CHAR_T = 116;

function hasName(names, name) {
    return Object.prototype.hasOwnProperty.call(names, name);
}

// The runtime keeps PASSAGES_KEPT passages over every story loaded, in the order they are
// first defined; a name an earlier story defined takes no more room. A passage beyond is left
// out as it is read (its lines are not looked at), and the story is told once, after reading.
function keepsPassage(story, name) {
    if (hasName(story.kept, name)) return story.kept[name];
    var known = hasName(knownPassages, name);
    var kept = known || story.newKept < PASSAGES_KEPT - knownPassageCount;
    if (kept && !known) story.newKept++;
    story.kept[name] = kept;
    return kept;
}

function reportPassagesLeftOut(story) {
    if (story.firstLeftOut === null) return;
    var kept = 0;
    for (var name in story.kept) if (hasName(story.kept, name) && story.kept[name]) kept++;
    var left = story.nameCount - kept, first = story.firstLeftOut;
    addProblem(story, first.line, "the story has " + story.nameCount + " passages and " + kept +
               " of them are kept (the runtime keeps " + PASSAGES_KEPT + " passages" +
               (knownPassageCount > 0 ? ", " + knownPassageCount + " of them from the story loaded before" : "") +
               "): passage " + first.name + (left > 1 ? " and the " + (left - 1) + " after it are" : " is") +
               " left out, and a choice that leads to one finds no passage");
}

// The command word of a line beginning with @, and the rest of the line. The most common
// line, "@passage NAME" with one space, is split without a search.
var PASSAGE_COMMAND = "@passage ";
function commandOf(line) {
    var at = PASSAGE_COMMAND.length;
    if (line.lastIndexOf(PASSAGE_COMMAND, 0) === 0 && !isBlank(line.charCodeAt(at))) {
        return ["passage", line.substring(at)];
    }
    return splitWord(line.substring(1));
}

// A line that may be @passage or @start, told by its first letters (a quick look for the lines
// of a passage left out).
function mayEndPassage(line) {
    var a = line.charCodeAt(1), b = line.charCodeAt(2);
    return (a === CHAR_P && b === CHAR_A) || (a === CHAR_S && b === CHAR_T);
}

// scriptError: why the text, which has no @passage line, is no script code either (null otherwise).
// Lines are told apart by their first character, without a pattern.
function parseStory(text, scriptError) {
    var story = {passages: [], start: null, startLine: 0, problems: [],
                 names: {}, nameCount: 0, kept: {}, newKept: 0, firstLeftOut: null};
    var current = null;
    var leftOut = false;              // within a passage that is left out: only its end is looked for
    var passageLines = story.names;   // story line of each passage name's first definition
    var outsideRun = false;           // within a run of text lines outside a passage, reported once
    var lines = text.split("\n");
    for (var i = 0; i < lines.length; i++) {
        var line = lines[i];
        var first = line.charCodeAt(0);
        if (leftOut && !(first === CHAR_AT && mayEndPassage(line))) continue;
        if (first === CHAR_HASH) continue;
        if (line.charCodeAt(line.length - 1) === CHAR_CR) line = line.substring(0, line.length - 1);
        var number = i + 1;
        if (first === CHAR_AT) {
            var parts = commandOf(line);
            var command = parts[0], args = parts[1];
            if (leftOut && command !== "passage" && command !== "start") continue;
            outsideRun = false;
            leftOut = false;
            if (command === "passage") {
                var name = splitWord(args)[0];
                if (name === "") {
                    addProblem(story, number, "@passage needs a name");
                    current = null;
                    continue;
                }
                if (hasName(passageLines, name)) {
                    addProblem(story, number, "passage " + name + " is defined again (first at line " + passageLines[name] + ")");
                } else {
                    passageLines[name] = number;
                    story.nameCount++;
                }
                current = {name: name, line: number, text: [], textLines: [], pictures: [], choices: [], scripts: []};
                if (keepsPassage(story, name)) {
                    story.passages.push(current);
                } else {
                    if (story.firstLeftOut === null) story.firstLeftOut = current;
                    leftOut = true;
                }
            } else if (command === "start") {
                story.start = splitWord(args)[0];
                story.startLine = number;
            } else if (!current) {
                addProblem(story, number, "@" + command + " outside a passage");
            } else if (command === "choice") {
                var choice = splitWord(args);
                if (choice[0] === "") addProblem(story, number, "@choice needs a passage name");
                else current.choices.push({target: choice[0], label: choice[1] || choice[0], line: number});
            } else if (command === "picture") {
                var words = args.split(/[ \t]+/);
                var x = Number(words[1]), y = Number(words[2]);
                if (words[0] === "" || isNaN(x) || isNaN(y)) addProblem(story, number, "@picture needs IMAGE X Y");
                else current.pictures.push({image: words[0], x: x, y: y, line: number});
            } else if (command === "script") {
                current.scripts.push({code: args, line: number});
            } else {
                addProblem(story, number, "unknown command @" + command);
            }
            continue;
        }
        if (current) {
            current.text.push(line);
            current.textLines.push(number);
        } else if (!outsideRun && /\S/.test(line)) {
            addProblem(story, number, "text outside a passage is not shown (a passage begins with @passage NAME)");
            outsideRun = true;
        }
    }
    if (story.nameCount === 0) {
        addProblem(story, 1, "the story has no passage (a passage begins with @passage NAME)" +
                             (scriptError ? "; read as script code it does not parse: " + scriptError : ""));
    }
    reportPassagesLeftOut(story);
    return story;
}

// Compiles code as the passage will run it, without running any of it: the thrown marker
// stops the evaluation before the code's first statement, and the code's own declarations stay
// inside this function. Returns null, or the compile error without its position, which counts
// the lines of this evaluation, not of the story.
var COMPILE_CHECK_MARK = {};
function compileError(code) {
    try {
        eval("throw COMPILE_CHECK_MARK;\n" + code);
    } catch (e) {
        if (e === COMPILE_CHECK_MARK) return null;
        return String(e).replace(/ \(line \d+\)$/, "").replace(/\(line \d+, /, "(");
    }
    return null;
}

// The first brace of the line that the line itself does not close, or the first closing one
// it has not opened (null when they pair up): a block begun on one @script line and ended on
// another. Strings and comments are skipped; a regular expression literal is rare enough in a
// @script line to be read as code.
function unpairedBrace(code) {
    var depth = 0;
    for (var i = 0; i < code.length; i++) {
        var c = code.charAt(i);
        if (c === '"' || c === "'") {
            for (i++; i < code.length && code.charAt(i) !== c; i++) {
                if (code.charAt(i) === "\\") i++;
            }
        } else if (c === "/" && code.charAt(i + 1) === "/") {
            break;
        } else if (c === "/" && code.charAt(i + 1) === "*") {
            var end = code.indexOf("*/", i + 2);
            if (end < 0) break;
            i = end + 1;
        } else if (c === "{") {
            depth++;
        } else if (c === "}") {
            if (depth === 0) return {opens: false};
            depth--;
        }
    }
    return depth > 0 ? {opens: true} : null;
}

// Why a @script line does not parse, in the writer's terms.
function scriptLineProblem(script, error) {
    var unpaired = unpairedBrace(script.code);
    if (unpaired === null) return "@script does not parse: " + error;
    return "@script does not parse: a @script line must be a whole statement (or block) on its own line, " +
           "and this one " + (unpaired.opens ? "opens { without closing it" : "closes } that it did not open");
}

// A name of this story's passages (kept or not) or of an earlier story's.
function isPassageName(story, name) {
    return hasName(story.names, name) || hasName(knownPassages, name);
}

// The problem of a @choice or @start that leads to no passage of this story: "" when it is
// one of this story's passages.
function leadProblem(story, command, name) {
    if (hasName(story.names, name)) return "";
    if (hasName(knownPassages, name)) {
        return command + " leads to " + name + ", a passage of the story loaded before this one, not of this story";
    }
    return command === "@choice" ? "@choice leads to " + name + ", which is no passage"
                                 : "@start names " + name + ", which is no passage";
}

// Pictures are found as the catalogue finds them: a name "assets/....png" (a dot fourth from
// the end) is a path; any other name finds, of the PNG files whose path contains it, the
// shortest path (the first of equal length). runMod is given the catalogue's PNG paths in its
// order; without them nothing is looked up.
function isExactAssetName(name) {
    return name.lastIndexOf("assets/", 0) === 0 && name.length >= 4 && name.charAt(name.length - 4) === ".";
}

// The paths that name finds, the one shown first, or [] for an exact name or a name of one
// path. The paths are searched as one text, a line a path, so a name that finds at most one
// costs two searches.
function picturesFound(pathText, name) {
    if (isExactAssetName(name)) return [];
    var found = [];
    var at = pathText.indexOf(name);
    while (at >= 0) {
        var start = pathText.lastIndexOf("\n", at) + 1, end = pathText.indexOf("\n", at);
        found.push(pathText.substring(start, end));
        at = pathText.indexOf(name, end);
    }
    if (found.length < 2) return [];
    var shown = 0;
    for (var i = 1; i < found.length; i++) if (found[i].length < found[shown].length) shown = i;
    var first = found[shown];
    found.splice(shown, 1);
    return [first].concat(found);
}

// The paths of runMod's list as one text, a line a path, or null when it holds fewer than two.
// At most PICTURE_PATHS_READ entries are read, and only texts that can be a path: the work stays
// within what the catalogue can hold, whatever the list is.
function picturePathText(paths) {
    if (!Array.isArray(paths)) return null;
    var count = Math.min(paths.length, PICTURE_PATHS_READ), text = "\n", taken = 0;
    for (var i = 0; i < count; i++) {
        var path = paths[i];
        if (typeof path !== "string" || path.length > PICTURE_PATH_LONGEST || path.indexOf("\n") >= 0) continue;
        text += path + "\n";
        taken++;
    }
    return taken >= 2 ? text : null;
}

// ", on story lines 62, 204 and 310" for the lines of a name used more than once, the first
// PICTURE_LINES_NAMED of them and a count of the rest; "" for a name used once.
function otherPictureLines(use) {
    if (use.count < 2) return "";
    var lines = use.lines, text = "";
    for (var i = 0; i < lines.length; i++) {
        text += (i === 0 ? "" : (i === lines.length - 1 && use.count === lines.length ? " and " : ", ")) + lines[i];
    }
    if (use.count > lines.length) text += " and " + (use.count - lines.length) + " more";
    return ", on story lines " + text;
}

// A @picture name that finds several pictures is told once, at its first line, naming every
// line that uses it: each would show the same picture.
function checkPictures(story, paths) {
    var pathText = picturePathText(paths);
    if (pathText === null) return;
    var uses = {}, names = [];   // of each name looked up: its first line, the lines named and how many use it
    for (var j = 0; j < story.passages.length; j++) {
        var pictures = story.passages[j].pictures;
        for (var i = 0; i < pictures.length; i++) {
            var name = pictures[i].image, line = pictures[i].line;
            if (hasName(uses, name)) {
                var use = uses[name];
                use.count++;
                if (use.lines.length < PICTURE_LINES_NAMED) use.lines.push(line);
                continue;
            }
            if (name.indexOf("\n") >= 0 || names.length >= PICTURE_NAMES_CHECKED) continue;
            uses[name] = {line: line, lines: [line], count: 1};
            names.push(name);
        }
    }
    for (var k = 0; k < names.length; k++) {
        var found = picturesFound(pathText, names[k]);
        if (found.length === 0) continue;
        var first = uses[names[k]];
        addProblem(story, first.line, "@picture " + names[k] + " finds " + found.length + " pictures and shows " +
                   found[0] + " (the shortest path), not " + found[1] +
                   (found.length > 2 ? " or the " + (found.length - 2) + " more" : "") + otherPictureLines(first));
    }
}

// A passage with no text, no choice, no picture and no @script line: the reader who comes to it
// sees an empty page with no way on. Only the definition that runs is looked at.
function checkEmptyPassages(story) {
    var last = {};
    for (var j = 0; j < story.passages.length; j++) last[story.passages[j].name] = j;
    for (var k = 0; k < story.passages.length; k++) {
        var p = story.passages[k];
        if (last[p.name] !== k || p.choices.length > 0 || p.pictures.length > 0 || p.scripts.length > 0) continue;
        if (passageText(p.text) !== "") continue;
        addProblem(story, p.line, "passage " + p.name + " is empty: it has no text and no choices, so a reader who " +
                   "comes to it sees an empty page with no way on");
    }
}

// A closing tag where no font span is open shows as text ("</small>" on the page): the text of a
// passage is read as the main text's markup reads it. A span opens at "<word>" (a tag this story
// may have set, as far as the converter can tell) and ends at the next "</...>"; a second opening
// tag before it replaces the span, so spans do not nest. A "<" with another "<" before its ">"
// is text.
var FONT_TAG = /^[A-Za-z0-9_-]+$/;
function checkClosingTags(story) {
    for (var j = 0; j < story.passages.length; j++) {
        var p = story.passages[j], lines = p.text;
        var open = null;    // the opening tag of the span open now, with its story line
        for (var i = 0; i < lines.length; i++) {
            var text = lines[i], number = p.textLines[i];
            for (var lt = text.indexOf("<"); lt >= 0; lt = text.indexOf("<", lt + 1)) {
                var gt = text.indexOf(">", lt + 1), nextLt = text.indexOf("<", lt + 1);
                if (gt < 0 || (nextLt >= 0 && nextLt < gt)) continue;
                var tag = text.substring(lt, gt + 1);
                if (text.charAt(lt + 1) === "/") {
                    if (open === null) {
                        addProblem(story, number, tag + " closes nothing, so the reader sees it as text: font spans " +
                                   "don't nest (a <big> inside <small> ends the small span, and its </big> ends both)");
                    }
                    open = null;
                } else if (FONT_TAG.test(tag.substring(1, tag.length - 1))) {
                    open = tag;
                } else {
                    continue;
                }
                lt = gt;
            }
        }
    }
}

// The load-time checks: choices and @start against the passages, the choices the screen shows,
// @script lines compiled. A line that does not parse is taken out, and so are choices beyond
// those shown; a @start naming no passage is dropped.
function checkStory(story, picturePaths) {
    checkEmptyPassages(story);   // as written: a @script line that does not parse is told as such
    for (var j = 0; j < story.passages.length; j++) {
        var p = story.passages[j];
        for (var c = 0; c < p.choices.length; c++) {
            var choice = p.choices[c];
            var problem = leadProblem(story, "@choice", choice.target);
            if (problem !== "") addProblem(story, choice.line, problem);
        }
        if (p.choices.length > CHOICES_SHOWN) {
            var more = p.choices.length - CHOICES_SHOWN - 1;
            addProblem(story, p.choices[CHOICES_SHOWN].line, "a passage shows at most " + CHOICES_SHOWN +
                       " choices: this one" + (more > 0 ? " and the " + more + " after it are" : " is") + " left out");
            p.choices = p.choices.slice(0, CHOICES_SHOWN);
        }
        var parsed = [];
        for (var s = 0; s < p.scripts.length; s++) {
            var error = compileError(convertScript(p.scripts[s]));
            if (error === null) parsed.push(p.scripts[s]);
            else addProblem(story, p.scripts[s].line, scriptLineProblem(p.scripts[s], error));
        }
        p.scripts = parsed;
    }
    var startProblem = story.start !== null ? leadProblem(story, "@start", story.start) : "";
    if (startProblem !== "") {
        addProblem(story, story.startLine, startProblem);
        if (!isPassageName(story, story.start)) story.start = null;
    }
    checkPictures(story, picturePaths);
    checkClosingTags(story);
    for (var k = 0; k < story.passages.length; k++) {
        var name = story.passages[k].name;
        if (hasName(knownPassages, name)) continue;
        knownPassages[name] = true;
        knownPassageCount++;
    }
}
// A mistake found while the story runs, shown with the story line it comes from.
function storyMistake(line, text) {
    msg(storyProblem(line, text), STORY_MESSAGE_OPTIONS);
}

// Called by the code of a @script line that threw: the error with the story line it came from.
function storyScriptFailed(line, error) {
    storyMistake(line, String(error));
}

// The text of a passage without the blank lines around it.
function passageText(lines) {
    var first = 0, last = lines.length - 1;
    while (first <= last && /^\s*$/.test(lines[first])) first++;
    while (last >= first && /^\s*$/.test(lines[last])) last--;
    return lines.slice(first, last + 1).join("\n");
}

// Each @script line runs in a block of its own, so what it throws names its story line and
// the lines after it still run. checkStory has compiled this very text alone.
function convertScript(script) {
    return "try {\n" + script.code + "\n} catch (e) { storyScriptFailed(" + script.line + ", e); }\n";
}

// The code of a passage, as parts of the story's source (joined once, at the end).
function convertPassage(p, parts) {
    var code = ["beginPassage(", JSON.stringify(p.name), ");\n",
                "setMainText(", JSON.stringify(passageText(p.text)), ");\n"];
    for (var i = 0; i < p.pictures.length; i++) {
        var pic = p.pictures[i];
        code.push("showPicture(", JSON.stringify(pic.image), ", ", pic.x, ", ", pic.y, ", ", pic.line, ");\n");
    }
    for (var j = 0; j < p.choices.length; j++) {
        var c = p.choices[j];
        code.push("addChoice(", JSON.stringify(c.target), ", ", JSON.stringify(c.label), ");\n");
    }
    for (var k = 0; k < p.scripts.length; k++) code.push(convertScript(p.scripts[k]));
    parts.push("addPassage(", JSON.stringify(p.name), ", ", JSON.stringify(code.join("")), ");\n");
}

// Shows the load-time problems, given as one JSON text: a story with a great many of them
// then compiles to one constant, not one per problem.
function showStoryProblems(json) {
    var texts = JSON.parse(json);
    for (var i = 0; i < texts.length; i++) msg(texts[i], STORY_MESSAGE_OPTIONS);
}

// The source of a story: its problems in story order, its passages, then the opening. The
// parts are joined once, so the work grows with the story, not with its square.
function convertStory(story) {
    var parts = [];
    var problems = story.problems.slice();
    for (var p = 0; p < problems.length; p++) problems[p].order = p;
    problems.sort(function (a, b) { return a.line - b.line || a.order - b.order; });   // in story order
    if (problems.length > 0) {
        var texts = [];
        for (var i = 0; i < problems.length; i++) texts.push(problems[i].text);
        parts.push("showStoryProblems(", JSON.stringify(JSON.stringify(texts)), ");\n");
    }
    for (var j = 0; j < story.passages.length; j++) convertPassage(story.passages[j], parts);
    var start = story.start || (story.passages.length > 0 ? story.passages[0].name : null);
    if (start) parts.push("openStory(", JSON.stringify(start), ");\n");
    return parts.join("");
}
