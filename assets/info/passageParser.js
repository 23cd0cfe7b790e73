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
// Lines before the first @passage that are not comments are ignored. A text without any
// @passage line is script code already and is returned unchanged.

var MOD_WRAPPER = /^try \{\n([\s\S]*)\n\} catch \(e\) \{([^\n]*)\}\n$/;
var PASSAGE_LINE = /^@passage[ \t]/m;

function runMod(text) {
    // A plain-text mod arrives wrapped in a try block: convert what is inside it.
    var wrapped = MOD_WRAPPER.exec(text);
    if (wrapped) return "try {\n" + runMod(wrapped[1]) + "\n} catch (e) {" + wrapped[2] + "}\n";
    if (!PASSAGE_LINE.test(text)) return text;
    return convertStory(parseStory(text));
}

// One word and the rest of a command's line.
function splitWord(rest) {
    rest = rest.replace(/^[ \t]+/, "");
    var space = rest.search(/[ \t]/);
    if (space < 0) return [rest, ""];
    return [rest.substring(0, space), rest.substring(space).replace(/^[ \t]+/, "")];
}

function parseStory(text) {
    var story = {passages: [], start: null, problems: []};
    var current = null;
    var lines = text.split("\n");
    for (var i = 0; i < lines.length; i++) {
        var line = lines[i].replace(/\r$/, "");
        var where = "line " + (i + 1);
        if (/^#/.test(line)) continue;
        if (/^@/.test(line)) {
            var parts = splitWord(line.substring(1));
            var command = parts[0], args = parts[1];
            if (command === "passage") {
                var name = splitWord(args)[0];
                if (name === "") {
                    story.problems.push(where + ": @passage needs a name");
                    current = null;
                    continue;
                }
                current = {name: name, text: [], pictures: [], choices: [], scripts: []};
                story.passages.push(current);
            } else if (command === "start") {
                story.start = splitWord(args)[0];
            } else if (!current) {
                story.problems.push(where + ": @" + command + " outside a passage");
            } else if (command === "choice") {
                var choice = splitWord(args);
                if (choice[0] === "") story.problems.push(where + ": @choice needs a passage name");
                else current.choices.push({target: choice[0], label: choice[1] || choice[0]});
            } else if (command === "picture") {
                var words = args.split(/[ \t]+/);
                var x = Number(words[1]), y = Number(words[2]);
                if (words[0] === "" || isNaN(x) || isNaN(y)) story.problems.push(where + ": @picture needs IMAGE X Y");
                else current.pictures.push({image: words[0], x: x, y: y});
            } else if (command === "script") {
                current.scripts.push(args);
            } else {
                story.problems.push(where + ": unknown command @" + command);
            }
            continue;
        }
        if (current) current.text.push(line);
    }
    return story;
}

// The text of a passage without the blank lines around it.
function passageText(lines) {
    var first = 0, last = lines.length - 1;
    while (first <= last && /^\s*$/.test(lines[first])) first++;
    while (last >= first && /^\s*$/.test(lines[last])) last--;
    return lines.slice(first, last + 1).join("\n");
}

function convertPassage(p) {
    var code = "beginPassage(" + JSON.stringify(p.name) + ");\n";
    code += "setMainText(" + JSON.stringify(passageText(p.text)) + ");\n";
    for (var i = 0; i < p.pictures.length; i++) {
        var pic = p.pictures[i];
        code += "showPicture(" + JSON.stringify(pic.image) + ", " + pic.x + ", " + pic.y + ");\n";
    }
    for (var j = 0; j < p.choices.length; j++) {
        var c = p.choices[j];
        code += "addChoice(" + JSON.stringify(c.target) + ", " + JSON.stringify(c.label) + ");\n";
    }
    for (var k = 0; k < p.scripts.length; k++) code += p.scripts[k] + "\n";
    return "addPassage(" + JSON.stringify(p.name) + ", " + JSON.stringify(code) + ");\n";
}

function convertStory(story) {
    var source = "";
    for (var i = 0; i < story.problems.length; i++) {
        source += "msg(" + JSON.stringify("Story: " + story.problems[i]) + ", {smallFont: true, extraTime: 20});\n";
    }
    for (var j = 0; j < story.passages.length; j++) source += convertPassage(story.passages[j]);
    var start = story.start || (story.passages.length > 0 ? story.passages[0].name : null);
    if (start) source += "gotoPassage(" + JSON.stringify(start) + ");\n";
    return source;
}
