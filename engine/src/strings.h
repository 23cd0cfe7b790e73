// String helpers (placeholder: the full module replaces this file).
#pragma once
#include "types.h"
char* copyString(const char* s, const char* file, int32 line);   // tracked copy
#define COPY_STRING(s) copyString((s), __FILE__, __LINE__)
