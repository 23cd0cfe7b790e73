// Platform layer on SDL2, GLEW and POSIX.
// The SDL window and GL context are private to this file.
#include "sdl2_platform.h"

#include <GL/glew.h>
#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>

#include <dirent.h>
#include <fcntl.h>      // open's flags for the save's temporary file
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "curl_networking.h"
#include "input.h"
#include "memoryTools.h"
#include "strings.h"
#include "stringTools.h"

constexpr int32 LIST_PATH_MAX = 1024;
static const char* const OFFSCREEN_VIDEO_DRIVER = "offscreen";   // SDL's window-less video driver
// Window events after which the window may no longer show what the last swap showed: it was
// uncovered, shown, restored, maximised, resized, or moved to another display.
static const Uint8 WINDOW_REDRAW_EVENTS[] = {
    SDL_WINDOWEVENT_EXPOSED,   SDL_WINDOWEVENT_SHOWN,        SDL_WINDOWEVENT_RESTORED,        SDL_WINDOWEVENT_MAXIMIZED,
    SDL_WINDOWEVENT_RESIZED,   SDL_WINDOWEVENT_SIZE_CHANGED, SDL_WINDOWEVENT_DISPLAY_CHANGED,
};

constexpr int32 SYSTEM_QUIT_SIGNALS_COUNT = 2;
static const int SYSTEM_QUIT_SIGNALS[SYSTEM_QUIT_SIGNALS_COUNT] = {SIGTERM, SIGINT};
static const char* const SYSTEM_QUIT_SIGNAL_NAMES[SYSTEM_QUIT_SIGNALS_COUNT] = {"SIGTERM", "SIGINT"};
constexpr int32 SYSTEM_QUIT_LINE_MAX = 160;   // room for SYSTEM_QUIT_LINE filled in

// The watch over the system's quit. The signal handler touches only `signalled`, `wake` and the
// handlers' records, which stay as they are while the handlers are in.
struct SystemQuitWatch {
    byte             watching;                               // handlers in, thread running
    pthread_t        thread;                                 // the watchdog
    sem_t            wake;                                   // posted by a signal and by the stop; made once, never
                                                             // destroyed: a signal as the watch stops posts a live one
    byte             wakeMade;                               // 1 once `wake` is made
    std::atomic<int> signalled;                              // the first quit signal of this watch; 0 before
    std::atomic<int> stopping;                               // 1 once the frame loop has taken the quit
    int32            graceMs;                                // time the frame loop has after the first signal
    byte             installed[SYSTEM_QUIT_SIGNALS_COUNT];   // 1 where our handler replaced the one in `before`
    struct sigaction before[SYSTEM_QUIT_SIGNALS_COUNT];      // the handlers that were there (SDL's), called first
    struct sigaction ours;                                   // our handler, put back after SDL's has put itself back
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler writes `signalled`");

static SDL_Window*   sdlWindow;
static SDL_GLContext glContext;
static SystemQuitWatch systemQuit;
static byte stopRegistered;   // 1 once the exit path stops the watch

int32 platformId;
byte  quitRequested;
byte  windowRedrawDue;
char  savePath[SAVE_PATH_MAX];
char* modFilePath;

// Window, events, clock

byte changeToExecutableFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0 || n >= (ssize_t)sizeof(path) - 1) return 0;
    path[n] = 0;
    char* slash = strrchr(path, '/');
    if (!slash) return 0;
    if (slash == path) slash[1] = 0;
    else *slash = 0;
    return chdir(path) == 0;
}

// SDL falls back to its off-screen video driver when no display answers, and the program would
// run without a window. Only a driver list in SDL_VIDEODRIVER that names it asks for that.
static byte offscreenDriverUnasked() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcasecmp(driver, OFFSCREEN_VIDEO_DRIVER) != 0) return 0;
    size_t length = strlen(OFFSCREEN_VIDEO_DRIVER);
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    while (asked) {
        if (SDL_strncasecmp(asked, OFFSCREEN_VIDEO_DRIVER, length) == 0 &&
            (asked[length] == ',' || asked[length] == 0)) {
            return 0;
        }
        asked = strchr(asked, ',');
        if (asked) asked++;
    }
    return 1;
}

void* platformInit(int32 size) {
    printf("Plat initing\n");
    if (!changeToExecutableFolder()) printf("Could not change to the executable's folder\n");
    copyStringCut(savePath, SAVE_PATH_MAX, "tempSave");

    int sdlResult = SDL_Init(SDL_INIT_VIDEO);
    if (sdlResult < 0) printf("SDL_Init failed: %s\n", SDL_GetError());
    ENGINE_ASSERT(sdlResult >= 0);
    platformWatchSystemQuit(SYSTEM_QUIT_GRACE_MS);   // SDL has put in its own handlers; ours go over them
    byte noDisplay = offscreenDriverUnasked();
    if (noDisplay) printf("No display could be opened: is DISPLAY set? (SDL_VIDEODRIVER=offscreen runs without one)\n");
    ENGINE_ASSERT(!noDisplay);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);

    sdlWindow = SDL_CreateWindow("Engine", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_OPENGL);
    if (!sdlWindow) printf("SDL_CreateWindow failed: %s\n", SDL_GetError());
    ENGINE_ASSERT(sdlWindow != nullptr);
    glContext = SDL_GL_CreateContext(sdlWindow);
    if (!glContext) printf("SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    ENGINE_ASSERT(glContext != nullptr);

    // Headless X servers cannot set the interval; the 16 ms limiter still paces frames.
    if (SDL_GL_SetSwapInterval(1) != 0) printf("Swap interval not set: %s\n", SDL_GetError());

    glewExperimental = GL_TRUE;
    GLenum glewResult = glewInit();
    // On an EGL context GLEW finds no GLX display, but only after it has loaded the GL entry points.
    if (glewResult == GLEW_ERROR_NO_GLX_DISPLAY && glCreateShader) glewResult = GLEW_OK;
    if (glewResult != GLEW_OK) printf("glewInit failed: %s\n", (const char*)glewGetErrorString(glewResult));
    ENGINE_ASSERT(glewResult == GLEW_OK);
    glGetError();   // glewInit may leave a stale error on core profiles

    platformId = 1;
    void* block = TRACKED_CALLOC(size);
    printf("Maybe set\n");
    return block;
}

static byte windowEventCostsPixels(Uint8 event) {
    for (Uint8 e : WINDOW_REDRAW_EVENTS) {
        if (e == event) return 1;
    }
    return 0;
}

void platformPollEvents() {
    rawMouseWheel = 0;
    windowRedrawDue = 0;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:            quitRequested = 1; break;
        case SDL_KEYDOWN:         onKeyDown(keyCodeFromSymbol(e.key.keysym.sym)); break;
        case SDL_KEYUP:           onKeyUp(keyCodeFromSymbol(e.key.keysym.sym)); break;
        case SDL_MOUSEMOTION:
            SDL_GetMouseState(&polledMouseX, &polledMouseY);
            rawMouseX = polledMouseX;
            rawMouseY = polledMouseY;
            break;
        case SDL_MOUSEBUTTONDOWN: rawMouseDown = polledMouseDown = 1; rawMouseLatched = 1; break;
        case SDL_MOUSEBUTTONUP:   rawMouseDown = polledMouseDown = 0; break;
        case SDL_MOUSEWHEEL:      rawMouseWheel = e.wheel.y; break;
        case SDL_WINDOWEVENT:
            if (windowEventCostsPixels(e.window.event)) windowRedrawDue = 1;
            break;
        default: break;
        }
    }
    if (keyIsDown(KEY_CTRL) && keyIsDown(KEY_Q)) quitRequested = 1;
    if (systemQuit.signalled.load()) quitRequested = 1;   // also when SDL put in no handler of its own
}

void platformSwapWindow() { SDL_GL_SwapWindow(sdlWindow); }

uint32 platformTicks() { return SDL_GetTicks(); }

void platformSleep(int32 ms) {
    if (ms <= 0) sched_yield();
    else SDL_Delay((Uint32)ms);
}

void platformOpenSoftwareKeyboard(byte) {}

// The system's quit

static int32 systemQuitSlot(int sig) {
    for (int32 i = 0; i < SYSTEM_QUIT_SIGNALS_COUNT; i++) {
        if (SYSTEM_QUIT_SIGNALS[i] == sig) return i;
    }
    return 0;
}

// Runs on whichever thread the signal lands: only async-signal-safe calls.
static void onSystemQuitSignal(int sig, siginfo_t* info, void* context) {
    int savedErrno = errno;
    const struct sigaction* before = &systemQuit.before[systemQuitSlot(sig)];
    if (before->sa_flags & SA_SIGINFO) {
        if (before->sa_sigaction) before->sa_sigaction(sig, info, context);
    } else if (before->sa_handler != SIG_DFL && before->sa_handler != SIG_IGN) {
        before->sa_handler(sig);   // SDL's: marks a quit event for the next poll, and puts itself back in with signal()
    }
    sigaction(sig, &systemQuit.ours, nullptr);
    int none = 0;
    systemQuit.signalled.compare_exchange_strong(none, sig);
    sem_post(&systemQuit.wake);
    errno = savedErrno;
}

static void addMilliseconds(struct timespec* t, int32 ms) {
    t->tv_sec += ms / 1000;
    t->tv_nsec += (long)(ms % 1000) * 1000000L;
    if (t->tv_nsec >= 1000000000L) {
        t->tv_sec++;
        t->tv_nsec -= 1000000000L;
    }
}

// The program did not end in time: the frame loop did not take the quit, or the exit handler is
// still running (it writes no file). Ending now cuts no save: platformWriteSave writes the
// text to a file beside the save and renames it over the old one, so the save is the old one or
// the new one, whole (a cut temporary file is written anew by the next save). The only other file
// the program writes is a replay, in one go by the frame that ends a recording; ending cuts it only
// if that write itself stalls past the grace, and the replay reader takes a cut one as a shorter replay.
[[noreturn]] static void endForSystemQuit(int sig) {
    char line[SYSTEM_QUIT_LINE_MAX];
    int n = snprintf(line, sizeof line, SYSTEM_QUIT_LINE, SYSTEM_QUIT_SIGNAL_NAMES[systemQuitSlot(sig)],
                     (double)systemQuit.graceMs / 1000.0);
    if (n > (int)sizeof line - 1) n = (int)sizeof line - 1;
    ssize_t written = n > 0 ? write(STDOUT_FILENO, line, (size_t)n) : 0;
    (void)written;   // a line that cannot be written changes nothing: the process ends all the same
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    kill(getpid(), sig);   // lands on a thread that does not block it; its default action ends the process
    struct timespec pause = {1, 0};
    nanosleep(&pause, nullptr);
    _exit(128 + sig);      // the status a shell gives a process the signal ended, should the signal not land
}

static void waitForWake() {
    while (sem_wait(&systemQuit.wake) != 0 && errno == EINTR) continue;
}

static void* watchSystemQuit(void*) {
    while (!systemQuit.stopping.load() && !systemQuit.signalled.load()) waitForWake();
    if (systemQuit.stopping.load()) return nullptr;
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    addMilliseconds(&deadline, systemQuit.graceMs);
    while (!systemQuit.stopping.load()) {
        if (sem_clockwait(&systemQuit.wake, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT) {
            if (!systemQuit.stopping.load()) endForSystemQuit(systemQuit.signalled.load());
        }
    }
    return nullptr;
}

void platformWatchSystemQuit(int32 graceMs) {
    if (systemQuit.watching) return;
    if (!systemQuit.wakeMade) {
        if (sem_init(&systemQuit.wake, 0, 0) != 0) {
            printf("The system's quit is not watched: no semaphore (%s)\n", strerror(errno));
            return;
        }
        systemQuit.wakeMade = 1;
    }
    while (sem_trywait(&systemQuit.wake) == 0) continue;   // posts left by an earlier watch
    systemQuit.signalled.store(0);
    systemQuit.stopping.store(0);
    systemQuit.graceMs = graceMs;

    // The watchdog blocks the quit signals, so they land on the other threads and never wake it early.
    sigset_t quitSignals, old;
    sigemptyset(&quitSignals);
    for (int sig : SYSTEM_QUIT_SIGNALS) sigaddset(&quitSignals, sig);
    pthread_sigmask(SIG_BLOCK, &quitSignals, &old);
    int made = pthread_create(&systemQuit.thread, nullptr, watchSystemQuit, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (made != 0) {
        printf("The system's quit is not watched: no thread (%s)\n", strerror(made));
        return;
    }
    pthread_setname_np(systemQuit.thread, SYSTEM_QUIT_THREAD_NAME);

    systemQuit.ours = {};
    systemQuit.ours.sa_sigaction = onSystemQuitSignal;
    systemQuit.ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&systemQuit.ours.sa_mask);
    for (int32 i = 0; i < SYSTEM_QUIT_SIGNALS_COUNT; i++) {
        systemQuit.installed[i] = 0;
        if (sigaction(SYSTEM_QUIT_SIGNALS[i], nullptr, &systemQuit.before[i]) != 0) continue;
        bool ignored = !(systemQuit.before[i].sa_flags & SA_SIGINFO) && systemQuit.before[i].sa_handler == SIG_IGN;
        if (ignored) continue;
        systemQuit.installed[i] = sigaction(SYSTEM_QUIT_SIGNALS[i], &systemQuit.ours, nullptr) == 0;
    }
    systemQuit.watching = 1;
    // Registered before the engine's exit handler, so it runs after it; a fatal exit joins it too.
    if (!stopRegistered) stopRegistered = atexit(platformStopWatchingSystemQuit) == 0;
}

void platformStopWatchingSystemQuit() {
    if (!systemQuit.watching) return;
    for (int32 i = 0; i < SYSTEM_QUIT_SIGNALS_COUNT; i++) {
        if (systemQuit.installed[i]) sigaction(SYSTEM_QUIT_SIGNALS[i], &systemQuit.before[i], nullptr);
        systemQuit.installed[i] = 0;
    }
    systemQuit.stopping.store(1);
    sem_post(&systemQuit.wake);
    pthread_join(systemQuit.thread, nullptr);
    systemQuit.watching = 0;
}

// Save and mod files

static byte writeBytesAndClose(FILE* f, const char* data, size_t n, const char* path) {
    bool ok = fwrite(data, 1, n, f) == n;
    ok = (fclose(f) == 0) && ok;
    if (!ok) printf("Failed to write file %s\n", path);
    return ok;
}

static byte writeWholeText(const char* path, const char* text) {
    FILE* f = fopen(path, "w");
    if (!f) {
        printf("Failed to open file %s to write\n", path);
        return 0;
    }
    return writeTextAndClose(f, text, path);
}

// The save's temporary file, made new, so that a save writes its own file and nothing else.
// Whatever has the name and is no folder (a file a save cut short left, a link to a file
// outside or to nothing) is removed first (unlink, never a folder); the exclusive create then
// neither follows nor opens anything put there meanwhile. A folder of that name is not the
// save's to remove: the create fails on it and it is left as it is.
static FILE* createTempSave(const char* temp) {
    struct stat st;
    if (lstat(temp, &st) == 0 && !S_ISDIR(st.st_mode)) unlink(temp);
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (fd >= 0 && !f) {
        close(fd);
        unlink(temp);
    }
    if (!f) printf("Failed to open file %s to write\n", temp);
    return f;
}

byte platformWriteSave(const char* text, size_t length) {
    // Write beside the save and rename over it, so a failed write keeps the old save; the rename
    // replaces a link named like the save, never what it points to.
    char temp[SAVE_PATH_MAX + 8];
    snprintf(temp, sizeof(temp), "%s.tmp", savePath);
    FILE* f = createTempSave(temp);
    if (!f) return 0;
    if (!writeBytesAndClose(f, text, length, temp)) {
        unlink(temp);
        return 0;
    }
    if (rename(temp, savePath) != 0) {
        printf("Failed to open file %s to write\n", savePath);
        unlink(temp);
        return 0;
    }
    return 1;
}

void platformWriteSaveAlias(const char* text) { platformWriteSave(text ? text : "", text ? strlen(text) : 0); }

void platformDeleteSave() { remove(savePath); }

// Reads a whole file into a block of size + 1 bytes from alloc, a zero after the data; -1 (and
// *out null) when the file can't be opened, measured or held, or alloc gives no block.
static int32 readFileBlock(const char* path, void* (*alloc)(size_t), char** out) {
    *out = nullptr;
    FILE* f = fopen(path, "rb");
    if (!f) return -1;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || size > 0x7FFFFFF0L || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return -1;
    }
    char* data = (char*)alloc((size_t)size + 1);
    if (!data) {
        fclose(f);
        return -1;
    }
    size_t got = fread(data, 1, (size_t)size, f);
    fclose(f);
    data[got] = 0;
    *out = data;
    return (int32)got;
}

static void* trackedBlock(size_t size) { return TRACKED_MALLOC(size); }   // never null: fatal instead

char* platformReadSave(int32* length) {
    char* text;
    int32 size = readFileBlock(savePath, trackedBlock, &text);
    if (size < 0) {
        printf("Save file doesn't exist\n");
        text = COPY_STRING("none");
        size = (int32)strlen(text);
    }
    if (length) *length = size;
    return text;
}

void platformLoadDiskFile(DataCallback callback) {
    char* data = nullptr;
    int32 size = modFilePath ? readFileBlock(modFilePath, trackedBlock, &data) : -1;
    if (size < 0) {
        printf("Disk file doesn't exist\n");
        callback(COPY_STRING("none"), 0);
        return;
    }
    callback(data, size);
}

void platformFetchUrl(const char* url, DataCallback callback) { httpGet(url, callback); }

void platformNoop() {}

// Files

void listFilesRecursive(const char* folder, char** out, int32* count, int32 capacity) {
    DIR* dir = opendir(folder);
    if (!dir) return;
    std::vector<std::string> names;
    while (struct dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        names.emplace_back(d->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());

    char path[LIST_PATH_MAX];
    for (const std::string& name : names) {
        int n = snprintf(path, sizeof(path), "%s/%s", folder, name.c_str());
        if (n < 0 || n >= (int)sizeof(path)) {
            printf("Path too long, skipped: %s/%s\n", folder, name.c_str());
            continue;
        }
        struct stat st;
        if (lstat(path, &st) != 0) continue;
        bool link = S_ISLNK(st.st_mode);
        if (link && stat(path, &st) != 0) continue;   // a dangling link
        if (S_ISDIR(st.st_mode) && link) {
            printf("Folder link skipped (links to folders are not followed): %s\n", path);   // a link may loop
        } else if (S_ISDIR(st.st_mode)) {
            listFilesRecursive(path, out, count, capacity);
        } else if (S_ISREG(st.st_mode)) {
            if (*count >= capacity) {
                printf("Too many files, skipped: %s\n", path);
                continue;
            }
            out[(*count)++] = COPY_STRING(path);
        }
    }
}

int32 readWholeFile(const char* path, char** out) {
    int32 size = readFileBlock(path, malloc, out);
    return size < 0 ? 0 : size;
}

byte writeTextFile(const char* path, const char* text) { return writeWholeText(path, text); }

byte fileExists(const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) return 0;
    fclose(f);
    return 1;
}

FILE* createNewFile(const char* path, byte* taken) {
    FILE* f = fopen(path, "wx");
    *taken = (!f && errno == EEXIST) ? 1 : 0;
    if (!f && !*taken) printf("Failed to open file %s to write\n", path);
    return f;
}

byte writeTextAndClose(FILE* f, const char* text, const char* path) { return writeBytesAndClose(f, text, strlen(text), path); }
