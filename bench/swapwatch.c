// Frame watch, preloaded into a program under measurement (the bare floor program or ours):
// by BENCH_MODE it reports either the time from launch to the first presented frame with the
// peak memory so far ("startup", at the first SDL_GL_SwapWindow), or process CPU per frame and
// frames per second over a window of BENCH_SECONDS after BENCH_WARMUP seconds ("frames").
// A frame is one event poll drained to its end (SDL_PollEvent giving 0), which both programs
// do once a frame whether or not the frame is swapped; swaps are counted beside.
// The report is one line appended to BENCH_OUT; then the process ends at once.
// BENCH_T0_NS: CLOCK_MONOTONIC at launch, taken by the launcher just before it started us.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

typedef void (*SwapFn)(void* window);
typedef int (*PollFn)(void* event);

static long frames;           // frames since the measuring window opened
static long swaps;            // swaps since then
static double windowStart;    // monotonic seconds when it opened; 0 before
static double cpuStart;       // process CPU seconds then
static double warmupEnd;      // monotonic seconds when the warm-up ends; 0 before the first frame

static double nowSeconds(clockid_t clock) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double envNumber(const char* name, double fallback) {
    const char* v = getenv(name);
    return v && *v ? atof(v) : fallback;
}

static void report(const char* line) {
    const char* path = getenv("BENCH_OUT");
    FILE* f = path ? fopen(path, "a") : NULL;
    fputs(line, f ? f : stderr);
    if (f) fclose(f);
    _exit(0);
}

static int framesMode(void) {
    const char* mode = getenv("BENCH_MODE");
    return mode && mode[0] == 'f';
}

// One frame ended its event poll.
static void frameMark(void) {
    double now = nowSeconds(CLOCK_MONOTONIC);
    if (warmupEnd == 0.0) warmupEnd = now + envNumber("BENCH_WARMUP", 2.0);
    if (windowStart == 0.0) {
        if (now < warmupEnd) return;
        windowStart = now;
        cpuStart = nowSeconds(CLOCK_PROCESS_CPUTIME_ID);
        return;
    }
    frames++;
    double elapsed = now - windowStart;
    if (elapsed < envNumber("BENCH_SECONDS", 10.0)) return;
    double cpu = nowSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    char line[256];
    snprintf(line, sizeof line, "cpu_ms_per_frame %.3f fps %.2f frames %ld swaps %ld\n", cpu * 1000.0 / (double)frames,
             (double)frames / elapsed, frames, swaps);
    report(line);
}

int SDL_PollEvent(void* event) {
    static PollFn realPoll;
    if (!realPoll) realPoll = (PollFn)dlsym(RTLD_NEXT, "SDL_PollEvent");
    int pending = realPoll(event);
    if (!pending && framesMode()) frameMark();
    return pending;
}

void SDL_GL_SwapWindow(void* window) {
    static SwapFn realSwap;
    if (!realSwap) realSwap = (SwapFn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    realSwap(window);

    const char* mode = getenv("BENCH_MODE");
    if (!mode) return;
    if (mode[0] == 's') {   // startup
        struct rusage usage;
        getrusage(RUSAGE_SELF, &usage);
        double t0 = envNumber("BENCH_T0_NS", 0.0) / 1e9;
        char line[256];
        snprintf(line, sizeof line, "startup_ms %.1f peak_mb %.1f\n",
                 (nowSeconds(CLOCK_MONOTONIC) - t0) * 1000.0, (double)usage.ru_maxrss / 1024.0);
        report(line);
    }
    if (windowStart != 0.0) swaps++;
}
