// Story files (.yonde) to script code. The runtime hands every story text to runMod and
// evaluates the source it returns.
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
//   passage is the one that runs), a @choice or @start naming no passage, a @script line that
//   does not parse (it is left out; the rest runs);
//   while the story runs: an error thrown by a @script line (storyScriptFailed) and, from
//   the passage screen, a @picture naming no image or a picture that is no PNG (storyMistake).
// A @start naming no passage opens the first passage instead.

var MOD_WRAPPER = /^try \{\n([\s\S]*)\n\} catch \(e\) \{([^\n]*)\}\n$/;
var PASSAGE_LINE = /^@passage[ \t]/m;
var STORY_MESSAGE_OPTIONS = {smallFont: true, extraTime: 20};

// Every passage name that a converted story has defined so far: a later story (a mod) may
// lead into the passages of an earlier one.
var knownPassages = {};

function runMod(text) {
    // A plain-text mod arrives wrapped in a try block: convert what is inside it.
    var wrapped = MOD_WRAPPER.exec(text);
    if (wrapped) return "try {\n" + runMod(wrapped[1]) + "\n} catch (e) {" + wrapped[2] + "}\n";
    var scriptError = null;
    if (!PASSAGE_LINE.test(text)) {
        scriptError = compileError(text);
        if (scriptError === null) return text;
    }
    var story = parseStory(text, scriptError);
    checkStory(story);
    return convertStory(story);
}

// One word and the rest of a command's line.
function splitWord(rest) {
    rest = rest.replace(/^[ \t]+/, "");
    var space = rest.search(/[ \t]/);
    if (space < 0) return [rest, ""];
    return [rest.substring(0, space), rest.substring(space).replace(/^[ \t]+/, "")];
}

function storyProblem(line, text) {
    return "Story line " + line + ": " + text;
}

function addProblem(story, line, text) {
    story.problems.push({line: line, text: storyProblem(line, text)});
}

// scriptError: why the text, which has no @passage line, is no script code either (null otherwise).
function parseStory(text, scriptError) {
    var story = {passages: [], start: null, startLine: 0, problems: []};
    var current = null;
    var passageLines = {};    // story line of each passage name's first definition
    var outsideRun = false;   // within a run of text lines outside a passage, reported once
    var lines = text.split("\n");
    for (var i = 0; i < lines.length; i++) {
        var line = lines[i].replace(/\r$/, "");
        var number = i + 1;
        if (/^#/.test(line)) continue;
        if (/^@/.test(line)) {
            outsideRun = false;
            var parts = splitWord(line.substring(1));
            var command = parts[0], args = parts[1];
            if (command === "passage") {
                var name = splitWord(args)[0];
                if (name === "") {
                    addProblem(story, number, "@passage needs a name");
                    current = null;
                    continue;
                }
                if (Object.prototype.hasOwnProperty.call(passageLines, name)) {
                    addProblem(story, number, "passage " + name + " is defined again (first at line " + passageLines[name] + ")");
                } else {
                    passageLines[name] = number;
                }
                current = {name: name, text: [], pictures: [], choices: [], scripts: []};
                story.passages.push(current);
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
        } else if (/\S/.test(line) && !outsideRun) {
            addProblem(story, number, "text outside a passage is not shown (a passage begins with @passage NAME)");
            outsideRun = true;
        }
    }
    if (story.passages.length === 0) {
        addProblem(story, 1, "the story has no passage (a passage begins with @passage NAME)" +
                             (scriptError ? "; read as script code it does not parse: " + scriptError : ""));
    }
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

// The load-time checks: choices and @start against the passages, @script lines compiled.
// A line that does not parse is taken out; a @start naming no passage is dropped.
function checkStory(story) {
    var names = {};
    for (var n in knownPassages) names[n] = true;
    for (var i = 0; i < story.passages.length; i++) names[story.passages[i].name] = true;
    for (var j = 0; j < story.passages.length; j++) {
        var p = story.passages[j];
        for (var c = 0; c < p.choices.length; c++) {
            var choice = p.choices[c];
            if (!names[choice.target]) {
                addProblem(story, choice.line, "@choice leads to " + choice.target + ", which is no passage");
            }
        }
        var parsed = [];
        for (var s = 0; s < p.scripts.length; s++) {
            var error = compileError(convertScript(p.scripts[s]));
            if (error === null) parsed.push(p.scripts[s]);
            else addProblem(story, p.scripts[s].line, "@script does not parse: " + error);
        }
        p.scripts = parsed;
    }
    if (story.start !== null && !names[story.start]) {
        addProblem(story, story.startLine, "@start names " + story.start + ", which is no passage");
        story.start = null;
    }
    for (var k = 0; k < story.passages.length; k++) knownPassages[story.passages[k].name] = true;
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

function convertPassage(p) {
    var code = "beginPassage(" + JSON.stringify(p.name) + ");\n";
    code += "setMainText(" + JSON.stringify(passageText(p.text)) + ");\n";
    for (var i = 0; i < p.pictures.length; i++) {
        var pic = p.pictures[i];
        code += "showPicture(" + JSON.stringify(pic.image) + ", " + pic.x + ", " + pic.y + ", " + pic.line + ");\n";
    }
    for (var j = 0; j < p.choices.length; j++) {
        var c = p.choices[j];
        code += "addChoice(" + JSON.stringify(c.target) + ", " + JSON.stringify(c.label) + ");\n";
    }
    for (var k = 0; k < p.scripts.length; k++) code += convertScript(p.scripts[k]);
    return "addPassage(" + JSON.stringify(p.name) + ", " + JSON.stringify(code) + ");\n";
}

function convertStory(story) {
    var source = "";
    var problems = story.problems.slice();
    for (var p = 0; p < problems.length; p++) problems[p].order = p;
    problems.sort(function (a, b) { return a.line - b.line || a.order - b.order; });   // in story order
    for (var i = 0; i < problems.length; i++) {
        source += "msg(" + JSON.stringify(problems[i].text) + ", STORY_MESSAGE_OPTIONS);\n";
    }
    for (var j = 0; j < story.passages.length; j++) source += convertPassage(story.passages[j]);
    var start = story.start || (story.passages.length > 0 ? story.passages[0].name : null);
    if (start) source += "openStory(" + JSON.stringify(start) + ");\n";
    return source;
}
