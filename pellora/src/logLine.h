// The console line of a runtime message: the text formatted into the caller's buffer, then
// printed as "msg: " and the text, so the caller can show the same text elsewhere (on screen,
// on the notice panel). Leans on the C library alone: every module that tells a message uses it.
#pragma once
#include <cstdarg>

#include "types.h"

constexpr int32 LOG_MSG_SIZE = 10240;   // bytes of one formatted console message

// The line
void printLogLine(char* text, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
                                        // formats into text (LOG_MSG_SIZE bytes, cut to LOG_MSG_SIZE - 1
                                        // characters), then prints "msg: %s\n" with it
