// The script floor: the interpreter built from the same source as the script host's, configured
// as it was before the run clock's checks at calls, with its timeout check always answered
// "not yet" and no host around it. Runs the workload file over and over for the seconds given
// and prints "runs_per_s=N", the figure the script host's own run of it is measured against.
// Usage: bench_script_floor WORKLOAD.js SECONDS
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "duktape.h"

extern "C" duk_bool_t jsRunPastLimit(void*) { return 0; }

static double nowSeconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: bench_script_floor WORKLOAD.js SECONDS\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "bench_script_floor: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string workload;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) workload.append(chunk, n);
    fclose(f);
    double seconds = atof(argv[2]);
    duk_context* ctx = duk_create_heap_default();
    long runs = 0;
    double start = nowSeconds(), ran = 0.0;
    while (runs == 0 || ran < seconds) {
        if (duk_peval_lstring(ctx, workload.data(), workload.size()) != 0) {
            fprintf(stderr, "bench_script_floor: %s\n", duk_safe_to_string(ctx, -1));
            return 1;
        }
        duk_pop(ctx);
        runs++;
        ran = nowSeconds() - start;
    }
    duk_destroy_heap(ctx);
    printf("runs_per_s=%.3f\n", (double)runs / ran);
    return 0;
}
