"""Asset downloads end to end: the fixture story (tests/fixtures/story_runtime) queues downloads
with streamAsset from a server that the test runs on 127.0.0.1 (Python's standard library), and
the program fetches them one per frame. No proxy, no name lookups: loopback traffic only."""
import http.server
import os
import re
import shutil
import socket
import tempfile
import threading
import time

import harness

NO_PROXY = {"no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1", "http_proxy": "", "https_proxy": "",
            "all_proxy": "", "HTTP_PROXY": "", "HTTPS_PROXY": "", "ALL_PROXY": ""}
BODY_MAX = 64 * 1024 * 1024      # the program's body cap
TRANSFER_LIMIT = 20.0            # the program's whole-transfer time limit, seconds
HANG_MAX = 60.0                  # longest the test server holds a silent connection


class Server:
    """A threading HTTP server on 127.0.0.1 answering by path from a table of routes (a key
    ending in "*" takes every path that begins with the rest). A route is a function
    (handler) -> None that writes the answer; every request is logged with its path and time."""

    def __init__(self, routes):
        self.routes = routes
        self.seen = []
        self.stop = threading.Event()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                server.seen.append((self.path, time.time()))
                route = server.route(self.path)
                try:
                    route(self) if route else send(self, 500, b"no route")
                except (BrokenPipeError, ConnectionResetError):
                    pass   # the program gave up on this answer, as it should for some
                self.close_connection = True

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()

    def route(self, path):
        """The route of that path, else of the longest key "prefix*" that the path begins with."""
        if path in self.routes:
            return self.routes[path]
        prefixes = sorted((k for k in self.routes if k.endswith("*") and path.startswith(k[:-1])), key=len)
        return self.routes[prefixes[-1]] if prefixes else None

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def paths(self):
        return [p for p, _ in self.seen]

    def close(self):
        self.stop.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def send(h, status, body, headers=()):
    h.send_response(status)
    h.send_header("Content-Length", str(len(body)))
    h.send_header("Connection", "close")
    for k, v in headers:
        h.send_header(k, v)
    h.end_headers()
    h.wfile.write(body)


def body(data, status=200, delay=0.0):
    def route(h):
        time.sleep(delay)
        send(h, status, data)
    return route


def chunked(pieces):
    """Sends the pieces (bytes, or a count of bytes of 'x' sent in 1 MiB pieces) chunked."""
    def route(h):
        h.send_response(200)
        h.send_header("Transfer-Encoding", "chunked")
        h.send_header("Connection", "close")
        h.end_headers()
        for piece in pieces:
            h.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
        h.wfile.write(b"0\r\n\r\n")
    return route


def pieces(data, size):
    return [data[i:i + size] for i in range(0, len(data), size)]


def redirect(location):
    return lambda h: send(h, 302, b"", [("Location", location)])


def redirect_loop(h):
    send(h, 302, b"", [("Location", h.path + "x")])


def silent(holder):
    def route(h):
        holder[0].stop.wait(HANG_MAX)   # accepts, never answers
    return route


def declared(size):
    def route(h):
        h.send_response(200)
        h.send_header("Content-Length", str(size))
        h.send_header("Connection", "close")
        h.end_headers()
        h.wfile.write(b"x" * 65536)   # the program refuses on the header alone
    return route


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start(run, story, routes, server_holder, files=None):
    server = Server(routes)
    server_holder.append(server)
    prelude = 'var base = "http://127.0.0.1:%d";\n' % server.port
    run.stage(fixture="story_runtime", assets={"info/main.yonde": (prelude + story).encode()}, files=files)
    run.start(env=NO_PROXY)
    run.wait_for_window()
    return server


def quit_cleanly(run):
    run.quit_chord()
    assert run.wait_exit() == 0, run.output()[-2000:]
    out = run.output()
    assert out.count("deinited") == 1, out[-2000:]
    return out


def with_server(test):
    """Runs the test with its server closed afterwards, whatever happens."""
    def wrapped(run):
        holder = []
        try:
            test(run, holder)
        finally:
            for s in holder:
                s.close()
    wrapped.__name__ = test.__name__
    return wrapped


@with_server
def test_queue_rhythm_story_files_redirects_and_the_same_name_twice(run, holder):
    big = b"// big\nvar big = '" + b"x" * 1000000 + b"';\nprint('big ' + big.length);\n"
    routes = {
        "/a.js": body(b"print('a ran');"),
        "/b.txt": body(b"bee"),
        "/c.yonde": body(b"print('c ran');"),
        "/big.js": chunked(pieces(big, 16384)),
        "/moved": redirect("/ok.js"),
        "/ok.js": body(b"print('redirected');"),
        "/old": body(b"print('dup old');"),
        "/new": body(b"print('dup new');"),
        "/missing.yonde": body(b"print('error page ran');", status=404),
    }
    story = """
function onFrame() {
    if (frame === 1) {
        streamAsset("net/a.js", base + "/a.js");
        streamAsset("net/b.txt", base + "/b.txt");
        streamAsset("net/c.yonde", base + "/c.yonde");
    }
    if (frame >= 1 && frame <= 4) print("left " + frame + " " + assetStreamsLeft + " " + assetStreamStatus);
    if (frame === 10) {
        streamAsset("net/big.js", base + "/big.js");
        streamAsset("net/r.js", base + "/moved");
        streamAsset("net/dup.js", base + "/old");
        streamAsset("net/dup.js", base + "/new");
        streamAsset("net/missing.yonde", base + "/missing.yonde");
    }
    if (frame > 10 && assetStreamsLeft === 0 && !this.reported) {
        reported = true;
        print("all done, last status " + assetStreamStatus);
    }
}
"""
    server = start(run, story, routes, holder)
    run.wait_for_output(r"^all done, last status 404$")
    out = quit_cleanly(run)
    assert re.search(r"^frame 1 time \S+ streams 2$", out, re.M), out
    assert re.search(r"^frame 2 time \S+ streams 1$", out, re.M), out
    assert re.findall(r"^left \d \d+ \d+$", out, re.M) == ["left 1 0 0", "left 2 2 200", "left 3 1 200",
                                                          "left 4 0 200"], out
    lines = out.splitlines()
    order = [lines.index(l) for l in ("runMod got: print('a ran');", "a ran", "runMod got: print('c ran');",
                                      "c ran", "big 1000000", "redirected", "dup old", "dup new")]
    assert order == sorted(order), (order, out)
    assert "runMod got: bee" not in out
    assert lines.count("dup old") == 1 and lines.count("dup new") == 1, out
    assert "error page ran" not in out
    assert "msg: streamAsset: net/missing.yonde did not run, the server answered 404" in out, out
    assert "curl_easy_perform() failed" not in out
    # One request a frame, in queue order.
    assert server.paths() == ["/a.js", "/b.txt", "/c.yonde", "/big.js", "/moved", "/ok.js", "/old", "/new",
                              "/missing.yonde"], server.paths()
    times = [t for _, t in server.seen[:3]]
    assert times[1] - times[0] > 0.008 and times[2] - times[1] > 0.008, times


@with_server
def test_failures_and_refusals_print_their_lines_and_the_story_goes_on(run, holder):
    run_secret = run.path("secret.js")
    routes = {"/loop*": redirect_loop, "/to-ftp": redirect("ftp://127.0.0.1:1/x"), "*": body(b"q")}
    story = """
function onFrame() {
    if (frame === 1) {
        streamAsset("net/closed.txt", "http://127.0.0.1:%d/x");
        streamAsset("net/loop.txt", base + "/loop");
        streamAsset("net/f.js", "file://%s");
        streamAsset("net/ftp.js", "ftp://127.0.0.1:1/x");
        streamAsset("net/toftp.js", base + "/to-ftp");
        streamAsset(1, "u"); streamAsset("n"); streamAsset("", "u");
    }
    if (frame === 8) {
        for (var i = 0; i < 256; i++) streamAsset("q/" + i + ".txt", base + "/q");
        streamAsset("q/over.txt", base + "/q");
    }
    if (frame > 8 && assetStreamsLeft === 0 && !this.reported) { reported = true; print("queue worked off"); }
}
""" % (closed_port(), run_secret)
    server = start(run, story, routes, holder, files={"secret.js": 'print("leaked");\n'})
    run.wait_for_output(r"^queue worked off$", timeout=40)
    out = quit_cleanly(run)
    failures = re.findall(r"^curl_easy_perform\(\) failed: (.*)$", out, re.M)
    assert failures == ["Couldn't connect to server(7)", "Number of redirects hit maximum amount(47)",
                        "Unsupported protocol(1)", "Unsupported protocol(1)", "Unsupported protocol(1)"], failures
    assert "leaked" not in out
    assert "msg: streamAsset: net/f.js did not run, its download failed" in out
    assert out.count("msg: streamAsset needs an asset name and a URL as texts") == 2, out
    assert out.count("msg: streamAsset needs an asset name that is not empty") == 1, out
    assert "msg: streamAsset: 256 downloads are queued, q/over.txt is not queued" in out, out
    assert server.paths().count("/loop") == 1 and len([p for p in server.paths() if p.startswith("/loop")]) == 11
    assert server.paths().count("/q") == 256


@with_server
def test_names_outside_the_folder_are_refused_and_fetch_nothing(run, holder):
    outside = tempfile.mkdtemp(prefix="pellora-outside-")
    try:
        os.makedirs(os.path.join(outside, "assets/info/replay"))
        replay = "1\n2\n4242\n5 5 1\n5 5 0\n"
        with open(os.path.join(outside, "assets/info/replay/r.rpl"), "w") as f:
            f.write(replay)
        routes = {"/r.rpl": body(replay.encode()), "/up.yonde": body(b"print('climbed ran');"),
                  "/ok.js": body(b"print('ok ran');")}
        story = """
function onFrame() {
    if (frame === 1) {
        streamAsset("%s/assets/info/replay/r.rpl", base + "/r.rpl");
        streamAsset("../up.yonde", base + "/up.yonde");
        streamAsset("%s/up.yonde", base + "/up.yonde");
        streamAsset("net/ok.js", base + "/ok.js");
    }
    if (frame > 1 && assetStreamsLeft === 0 && !this.reported) { reported = true; print("downloads done"); }
}
""" % (outside, outside)
        server = start(run, story, routes, holder)
        run.wait_for_output(r"^downloads done$")
        run.ctrl_tap("e")
        run.wait_for_output(r"^No replays in assets/info/replay/$")
        run.ctrl_tap("9")
        run.ctrl_tap("p")
        run.wait_for_output(r"^Ending playback$")
        out = quit_cleanly(run)
        for name in (outside + "/assets/info/replay/r.rpl", "../up.yonde", outside + "/up.yonde"):
            assert ('msg: streamAsset: the asset name %s is absolute or climbs out with "..", it is not queued'
                    % name) in out, out
        assert "ok ran" in out and "climbed ran" not in out, out
        assert "File replay9.rpl doesn't exist" in out and "seed 4242" not in out, out
        assert server.paths() == ["/ok.js"], server.paths()
    finally:
        shutil.rmtree(outside)


@with_server
def test_silent_server_ends_at_the_time_limit_and_the_window_still_closes(run, holder):
    routes = {"/silent": silent(holder)}
    story = """
function onFrame() {
    if (frame === 1) streamAsset("net/slow.txt", base + "/silent");
    if (frame === 3) print("frames go on");
}
"""
    server = start(run, story, routes, holder)
    run.wait_for_output(r"^curl_easy_perform\(\) failed: Timeout was reached\(28\)$", timeout=TRANSFER_LIMIT + 10)
    waited = time.time() - server.seen[0][1]
    assert TRANSFER_LIMIT - 2 < waited < TRANSFER_LIMIT + 5, waited
    run.wait_for_output(r"^frames go on$")
    run.close_window()
    assert run.wait_exit() == 0
    assert run.output().count("deinited") == 1


@with_server
def test_bodies_past_the_cap_are_refused_and_a_large_one_arrives(run, holder):
    eight = b"// eight\n/*" + b"y" * (8 * 1024 * 1024) + b"*/print('eight arrived');\n"
    over = BODY_MAX + 1
    routes = {
        "/declared": declared(over),
        "/chunked": chunked([b"x" * (1 << 20)] * (over >> 20) + [b"x" * (over & ((1 << 20) - 1))]),
        "/eight.js": chunked(pieces(eight, 65536)),
    }
    story = """
function onFrame() {
    if (frame === 1) {
        streamAsset("net/declared.js", base + "/declared");
        streamAsset("net/chunked.js", base + "/chunked");
        streamAsset("net/eight.js", base + "/eight.js");
    }
    if (frame > 1 && assetStreamsLeft === 0 && !this.reported) { reported = true; print("caps done"); }
}
"""
    start(run, story, routes, holder)
    run.wait_for_output(r"^caps done$", timeout=60)
    out = quit_cleanly(run)
    failures = re.findall(r"^curl_easy_perform\(\) failed: (.*)$", out, re.M)
    assert failures == ["Maximum file size exceeded(63)",
                        "Failed writing received data to disk/application(23)"], failures
    assert "eight arrived" in out


@with_server
def test_downloaded_picture_shows_on_screen(run, holder):
    red = harness.png_bytes(64, 64, b"\xff\x00\x00" * 64 * 64)
    routes = {"/pic.png": body(red)}
    story = """
function onFrame() {
    if (frame === 1) streamAsset("net/pic.png", base + "/pic.png");
    if (frame === 3) {
        var id = addImage_internal("net/pic.png");
        setImageProps(id, 100, 100, 1, 1, 0, 0, 1, 0, 0, 5, false, false, false);
        print("picture " + id);
    }
}
"""
    start(run, story, routes, holder)
    run.wait_for_output(r"^picture \d+$")
    time.sleep(0.3)
    _, w, _, rgb = run.screenshot()
    wx, wy, _, _ = run.window_geometry()
    assert harness.pixel(rgb, w, wx + 132, wy + 132) == (255, 0, 0)
    assert harness.pixel(rgb, w, wx + 164, wy + 132) == (0, 0, 0)
    quit_cleanly(run)


@with_server
def test_quitting_with_downloads_waiting_releases_them(run, holder):
    routes = {"*": body(b"late", delay=1.0)}
    story = """
function onFrame() {
    if (frame === 1) for (var i = 0; i < 4; i++) streamAsset("net/w" + i + ".txt", base + "/w" + i);
}
"""
    server = start(run, story, routes, holder)
    deadline = time.time() + 20
    while not server.seen and time.time() < deadline:
        time.sleep(0.02)
    assert server.seen, run.output()
    run.close_window()   # read by the next frame's poll, after this download
    assert run.wait_exit() == 0, run.errors()[-3000:]
    assert len(server.paths()) < 4, server.paths()
    assert "LeakSanitizer" not in run.errors(), run.errors()[-3000:]
    assert run.output().count("deinited") == 1


if __name__ == "__main__":
    harness.main(test_queue_rhythm_story_files_redirects_and_the_same_name_twice,
                 test_failures_and_refusals_print_their_lines_and_the_story_goes_on,
                 test_names_outside_the_folder_are_refused_and_fetch_nothing,
                 test_silent_server_ends_at_the_time_limit_and_the_window_still_closes,
                 test_bodies_past_the_cap_are_refused_and_a_large_one_arrives,
                 test_downloaded_picture_shows_on_screen,
                 test_quitting_with_downloads_waiting_releases_them)
