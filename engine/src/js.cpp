// Script host (placeholder until the full module lands).
#include "js.h"
duk_hthread* jsContext;
void setJsKey(int32, int32) {}
