// Script work without natives of the story: calls (recursive, and a comparator the sort calls),
// property and array work, regular expressions, JSON and string building. Run by the script
// host (bench_inproc) and by the bare interpreter of the script floor (bench_script_floor).
function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
var total = fib(24);
var words = [];
for (var i = 0; i < 20000; i++) words.push({name: 'w' + (i * 7919 % 10007), at: i});
words.sort(function (a, b) { return a.name < b.name ? -1 : a.name > b.name ? 1 : a.at - b.at; });
var re = /^w(\d+)7$/, matched = 0;
for (var i = 0; i < words.length; i++) if (re.test(words[i].name)) matched++;
var copy = JSON.parse(JSON.stringify(words.slice(0, 4000)));
var text = '';
for (var i = 0; i < 20000; i++) text += String.fromCharCode(97 + i % 26);
total += matched + copy.length + text.replace(/[aeiou]/g, '').length;
