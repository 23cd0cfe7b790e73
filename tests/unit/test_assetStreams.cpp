// Asset downloads without a window: the queue native and its refusals, one download per frame
// step against a loopback server, which names run as story text and when, the same name twice,
// a full catalogue, and the release of waiting requests at shut-down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "asset.h"
#include "curl_networking.h"
#include "engine.h"
#include "game.h"
#include "js.h"
#include "memoryTools.h"
#include "story.h"
#include "support/loopbackHttp.h"

namespace {

// Evaluates one expression in the interpreter and returns its value as text, or "error: " followed
// by the message when evaluation throws, so a failing check shows the script error instead of a
// plausible value.
std::string jsValue(const char* expression) {
    duk_context* ctx = jsContext;
    duk_push_string(ctx, expression);
    std::string value = duk_peval(ctx) != 0 ? std::string("error: ") + duk_safe_to_string(ctx, -1)
                                            : duk_safe_to_string(ctx, -1);
    // duk_peval leaves exactly one value, the result or the error, on the stack; popping it keeps
    // the stack depth the same from one check to the next.
    duk_pop(ctx);
    return value;
}

// The loopback server's answers: "/missing" gives a 404, "/A", "/B" and "/C" echo the letter
// without its slash ("/B" gives "B"), "/chain" gives a script that queues next.txt from nextUrl,
// and any other path gives "x", which is why downloads of base + '/x' show up in received as "x".
LoopbackReply route(const std::string& path) {
    if (path == "/missing") return {httpReply(404, "not here")};
    if (path == "/A" || path == "/B" || path == "/C") return {httpReply(200, path.substr(1))};
    if (path == "/old") return {httpReply(200, "old")};
    if (path == "/new") return {httpReply(200, "new")};
    if (path == "/chain") return {httpReply(200, "streamAsset('next.txt', nextUrl);")};
    return {httpReply(200, "x")};
}

// The story heap of the runtime's tests: interpreter, story natives, a zeroed Game, an empty
// catalogue, and a runMod that records what it gets (and passes on only texts that queue downloads).
class StreamTest : public testing::Test {
protected:
    void SetUp() override {
        // Both spellings are set so curl connects to the loopback server directly and never
        // through a proxy taken from the environment.
        setenv("no_proxy", "127.0.0.1", 1);
        setenv("NO_PROXY", "127.0.0.1", 1);
        engine = (Engine*)calloc(1, sizeof(Engine));
        // Start-up output is captured and dropped at the end of SetUp; gtest capture does not
        // nest, so it must end before run or step capture again.
        testing::internal::CaptureStdout();
        initAssets(&engine->assets);
        initJs();
        jsErrorHook = onJsError;
        registerStoryNatives();
        // Allocated through the tracker so the game counts in countLiveAllocations, and freed with
        // TRACKED_FREE in TearDown.
        game = (Game*)trackedCalloc((int32)sizeof(Game));
        // runMod records every text it is handed and passes on only those that begin with
        // streamAsset; the chain test relies on this.
        evalJs("function msg(text, options) {}"
               "var received = [];"
               "function runMod(t) { received.push(t); return t.indexOf('streamAsset') === 0 ? t : ''; }");
        // The server member is built before SetUp runs, so its URL is known here.
        evalJs(("var base = '" + server.url("") + "'; var nextUrl = base + '/x';").c_str());
        testing::internal::GetCapturedStdout();
    }

    // The queue lives in game->streamQueue, so waiting requests are released before the game is
    // freed, and the catalogue before the engine that holds it.
    void TearDown() override {
        releaseAssetStreams();
        shutdownJs();
        jsErrorHook = nullptr;
        TRACKED_FREE(game);
        game = nullptr;
        releaseAllAssets();
        free(engine);
        engine = nullptr;
    }

    std::string run(const std::string& source) {
        testing::internal::CaptureStdout();
        evalJs(source.c_str());
        return testing::internal::GetCapturedStdout();
    }

    // Runs one update of the download queue and returns whatever it printed; each call finishes at
    // most one download.
    std::string step() {
        testing::internal::CaptureStdout();
        updateAssetStreams();
        return testing::internal::GetCapturedStdout();
    }

    // Requests still waiting: with three queued and one finished this is 3 - 1 = 2.
    int32 left() const { return game->streamQueue.urlCount - game->streamQueue.done; }
    // Counts back from the newest catalogue entry: last(0) is the newest, last(2) the third
    // newest.
    AssetEntry* last(int32 back) { return &assetSystem->entries[assetSystem->count - 1 - back]; }

    LoopbackHttpServer server{route};
};

TEST_F(StreamTest, OneDownloadPerStepInQueueOrderThenTheQueueResets) {
    run("streamAsset('a.txt', base + '/A'); streamAsset('b.txt', base + '/B'); streamAsset('c.txt', base + '/C');");
    EXPECT_EQ(left(), 3);
    for (int32 expected : {2, 1, 0}) {
        step();
        EXPECT_EQ(left(), expected);
    }
    const AssetStreamQueue& q = game->streamQueue;
    // Once every request is done, all three counters and busy return to zero, while lastStatus
    // keeps the status of the final download.
    EXPECT_EQ(q.nameCount, 0);
    EXPECT_EQ(q.urlCount, 0);
    EXPECT_EQ(q.done, 0);
    EXPECT_EQ(q.busy, 0);
    EXPECT_EQ(q.lastStatus, 200);
    const char* names[] = {"c.txt", "b.txt", "a.txt"};
    for (int32 back = 0; back < 3; back++) {
        EXPECT_STREQ(last(back)->path, names[back]);
        EXPECT_EQ(last(back)->size, 1);
        EXPECT_EQ(last(back)->kind, ASSET_OTHER);
    }
    EXPECT_STREQ(last(0)->data, "C");
    std::vector<std::string> seen = server.paths();
    EXPECT_EQ(seen, (std::vector<std::string>{"/A", "/B", "/C"}));
    int32 entries = assetSystem->count;
    step();   // nothing queued: nothing changes
    EXPECT_EQ(assetSystem->count, entries);
    EXPECT_EQ(server.paths().size(), (size_t)3);
    // The .txt names never reach runMod, so nothing is run.
    EXPECT_EQ(jsValue("received.length"), "0");   // none of them is a story file
}

// Only the final ending counts, and case matters: "x.png.js" runs, while "x.JS", "s.js.txt" and a
// bare "js" do not.
TEST_F(StreamTest, StoryFilesRunByTheirEnding) {
    struct Case {
        const char* name;
        bool runs;
    } cases[] = {
        {"s.yonde", true}, {"s.js", true},   {"x.png.js", true},  {"s.json", false},
        {"s.js.txt", false}, {"js", false}, {"x.JS", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("received = []; streamAsset('" + std::string(c.name) + "', base + '/x');");
        step();
        EXPECT_STREQ(last(0)->path, c.name);
        EXPECT_EQ(jsValue("received.join('|')"), c.runs ? "x" : "");
    }
}

// Both downloads become entries with the same path. The exact lookup returns the earlier one,
// while runMod receives each text as it arrives.
TEST_F(StreamTest, SameNameTwiceRunsTheNewTextAndLookupsKeepTheFirst) {
    run("streamAsset('dup.js', base + '/old'); streamAsset('dup.js', base + '/new');");
    step();
    step();
    EXPECT_EQ(jsValue("received.join('|')"), "old|new");
    AssetEntry* found = findAsset("dup.js", ASSET_ANY);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->data, "old");
    EXPECT_STREQ(last(0)->data, "new");
}

TEST_F(StreamTest, FailedAndErrorAnswersAreRegisteredButNotRun) {
    // A port with no listener, so curl fails to connect (code 7) and the entry is registered empty
    // with status 0.
    std::string closed = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/f";
    run("streamAsset('f.js', '" + closed + "'); streamAsset('m.yonde', base + '/missing');"
        "streamAsset('ok.js', base + '/x');");
    std::string out = step();
    EXPECT_EQ(out, "curl_easy_perform() failed: Couldn't connect to server(7)\n"
                   "msg: streamAsset: f.js did not run, its download failed\n");
    EXPECT_STREQ(last(0)->path, "f.js");
    EXPECT_EQ(last(0)->size, 0);
    EXPECT_STREQ(last(0)->data, "");
    EXPECT_EQ(game->streamQueue.lastStatus, 0);
    out = step();
    EXPECT_EQ(out, "msg: streamAsset: m.yonde did not run, the server answered 404\n");
    EXPECT_STREQ(last(0)->data, "not here");
    EXPECT_EQ(game->streamQueue.lastStatus, 404);
    char statement[FRAME_STATEMENT_SIZE];
    // The frame statement shows the story how many requests are left and the last status; after
    // two of three steps that is 1 and 404.
    formatFrameStatement(statement, FRAME_STATEMENT_SIZE);
    EXPECT_NE(strstr(statement, "assetStreamsLeft = 1;assetStreamStatus = 404;"), nullptr) << statement;
    step();
    EXPECT_EQ(jsValue("received.join('|')"), "x");   // only the good one ran
    EXPECT_EQ(game->streamQueue.lastStatus, 200);
    EXPECT_EQ(left(), 0);
}

TEST_F(StreamTest, RefusedRequestsQueueNothing) {
    // 255 characters, which is ASSET_PATH_SIZE - 1. Adding one more "n" gives the 256-character
    // case that is refused, and its message shows only the first 64 characters.
    std::string longName(ASSET_PATH_SIZE - 1, 'n');
    struct Case {
        const char* name;
        std::string call;
        std::string message;
    } cases[] = {
        {"number name", "streamAsset(1, 'u')", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"null URL", "streamAsset('n', null)", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"no arguments", "streamAsset()", "msg: streamAsset needs an asset name and a URL as texts\n"},
        {"empty name", "streamAsset('', 'u')", "msg: streamAsset needs an asset name that is not empty\n"},
        {"name of 256 characters", "streamAsset('" + longName + "n', 'u')",
         "msg: streamAsset: an asset name has at most 255 characters, " + longName.substr(0, 64) +
             "... is not queued\n"},
    };
    // Taken before the refusals and compared after them: a refused request leaves no allocation
    // behind.
    int32 live = countLiveAllocations();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.call + ";"), c.message);
        EXPECT_EQ(game->streamQueue.nameCount, 0);
        EXPECT_EQ(game->streamQueue.urlCount, 0);
    }
    EXPECT_EQ(countLiveAllocations(), live);
    // 255 characters still fit; the queue takes STREAMS_MAX requests and refuses the next.
    EXPECT_EQ(run("streamAsset('" + longName + "', 'u');"), "");
    // The 255-character name plus names q1 to q(STREAMS_MAX - 1) fill the queue exactly.
    EXPECT_EQ(run("for (var i = 1; i < " + std::to_string(STREAMS_MAX) + "; i++) streamAsset('q' + i, 'u');"), "");
    EXPECT_EQ(game->streamQueue.nameCount, STREAMS_MAX);
    EXPECT_EQ(run("streamAsset('over', 'u');"), "msg: streamAsset: 256 downloads are queued, over is not queued\n");
    EXPECT_EQ(game->streamQueue.nameCount, STREAMS_MAX);
    EXPECT_EQ(game->streamQueue.urlCount, STREAMS_MAX);
}

// The body of /chain starts with streamAsset, so runMod passes it on and it queues next.txt while
// chain.js is being handled.
TEST_F(StreamTest, ADownloadedScriptMayQueueTheNextDownload) {
    run("streamAsset('chain.js', base + '/chain');");
    step();
    EXPECT_EQ(left(), 1);   // chain.js done, next.txt queued by it
    step();
    EXPECT_STREQ(last(0)->path, "next.txt");
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(game->streamQueue.nameCount, 0);
}

TEST_F(StreamTest, FullCatalogueDropsTheBodyAndTheQueueGoesOn) {
    while (assetSystem->count < ASSETS_MAX) registerAsset("assets/filler.txt", nullptr, 0);
    run("streamAsset('z.js', base + '/x'); streamAsset('y.txt', base + '/x');");
    // Taken with both requests queued. The count falls by four over the two steps, so each dropped
    // download leaves nothing behind.
    int32 live = countLiveAllocations();
    EXPECT_EQ(step(), "msg: streamAsset: the asset catalogue is full, z.js is dropped\n");
    EXPECT_EQ(step(), "msg: streamAsset: the asset catalogue is full, y.txt is dropped\n");
    EXPECT_EQ(assetSystem->count, ASSETS_MAX);
    EXPECT_EQ(jsValue("received.length"), "0");
    EXPECT_EQ(left(), 0);
    EXPECT_EQ(countLiveAllocations(), live - 4);   // the two bodies went, and the queued copies with them
}

TEST_F(StreamTest, ShutDownReleasesWaitingRequests) {
    int32 live = countLiveAllocations();
    run("streamAsset('a.txt', base + '/A'); streamAsset('b.txt', base + '/B'); streamAsset('c.txt', base + '/C');");
    step();   // a.txt done, two waiting
    releaseAssetStreams();
    // The requests for b.txt and c.txt leave nothing behind. The one extra block is a.txt's body,
    // which the catalogue now owns and frees in releaseAllAssets.
    EXPECT_EQ(countLiveAllocations(), live + 1);   // only a.txt's body, now the catalogue's
    EXPECT_EQ(left(), 0);
}

}   // namespace
