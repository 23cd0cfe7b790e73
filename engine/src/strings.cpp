// String helpers (placeholder until the full module lands).
#include "strings.h"
#include "memoryTools.h"
#include <cstring>
char* copyString(const char* s, const char* file, int32 line) {
    size_t n = strlen(s);
    char* c = (char*)trackedMalloc((int32)n + 1, file, line);
    memcpy(c, s, n + 1);
    return c;
}
