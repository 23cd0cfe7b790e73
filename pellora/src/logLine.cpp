// The console line of a runtime message.
#include "logLine.h"

#include <cstdio>

void printLogLine(char* text, const char* format, va_list args) {
    vsnprintf(text, LOG_MSG_SIZE, format, args);
    printf("msg: %s\n", text);
}
