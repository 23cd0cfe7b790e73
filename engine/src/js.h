// Script host (placeholder: the full module replaces this file).
#pragma once
#include "types.h"
struct duk_hthread;
extern duk_hthread* jsContext;            // null until the story start-up makes the heap
void setJsKey(int32 code, int32 state);   // "keys[%d] = %d;" while jsContext exists
