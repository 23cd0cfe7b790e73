// Platform layer: the window and GL context, events, the clock, sleeping,
// and the engine's file work (save file, mod file, whole-file reads, text writes,
// existence test, recursive folder listing), and URL fetches. Leans on SDL2, GLEW, POSIX and curl_networking.
#pragma once
#include <cstdio>

#include "types.h"

constexpr int32 WINDOW_WIDTH  = 1280;   // window and game width in pixels
constexpr int32 WINDOW_HEIGHT = 720;    // window and game height in pixels
constexpr int32 SAVE_PATH_MAX = 256;    // bytes of savePath, NUL included

// The system's quit (SIGTERM, SIGINT: logging out, a service manager stopping the program, Ctrl+C
// in its terminal). The usual path is the clean one: SDL's own handlers queue a quit event, the
// next poll takes it as it takes the close button, and the program ends as after Ctrl+Q (exit
// status 0). A frame inside a long built-in call (a join of millions of elements, a regular
// expression that backtracks; the script time limit is checked only between instructions) never
// gets to the poll, and the exit handler may be slow too (a script finalizer, a heap of millions
// of objects), so a watchdog thread gives the program SYSTEM_QUIT_GRACE_MS from the first signal
// to end, exit handler included: the watch stands down only after that has run. When it has not
// ended, the watchdog prints SYSTEM_QUIT_LINE on standard output and ends the process at once by
// the signal's own default action: the wait status reads "killed by SIGTERM" (or SIGINT; a shell
// shows 143 or 130), which a service manager counts as a clean stop. The exit handler does not
// run then, or stops where it was; it writes no file, and no file is left cut, since the save is
// a whole file renamed into place.
// A signal that was ignored when the watch began (SIGINT of a program started in the background)
// stays ignored.
constexpr int32 SYSTEM_QUIT_GRACE_MS = 1500;   // time the frame loop has, from the first signal, to take the quit
#define SYSTEM_QUIT_LINE "Quit by the system (%s) not taken within %.1f s: ending at once\n"
#define SYSTEM_QUIT_THREAD_NAME "quit watchdog"   // the watchdog thread's name, as ps and debuggers show it

// Receives a tracked block of size + 1 bytes (zero after the data) and owns it.
typedef void (*DataCallback)(char* data, int32 size);

extern int32 platformId;                // 1 on this desktop platform
extern byte  quitRequested;             // set by the poll on window close, Ctrl+Q or the system's quit; never cleared
extern byte  windowRedrawDue;           // set by the poll on a window event after which the window may not show the last
                                        // swap's pixels (exposed, shown, restored, maximised, resized, size changed, moved
                                        // to another display); cleared at the start of every poll
extern char  savePath[SAVE_PATH_MAX];   // the save file, "tempSave" in the executable's folder
extern char* modFilePath;               // tracked; null until the story start-up sets it

// Window, events, clock
void*  platformInit(int32 size);    // changes to the executable's folder, opens the window; returns a zeroed tracked block;
                                    // no display (SDL falling back to its off-screen driver unasked) is fatal
void   platformPollEvents();        // drains SDL events into the key and pointer state and windowRedrawDue; tests the quit chord once
void   platformSwapWindow();        // shows the frame just drawn
uint32 platformTicks();             // milliseconds since SDL started
void   platformSleep(int32 ms);     // 0 or less only yields
void   platformOpenSoftwareKeyboard(byte show);   // nothing on this platform

// The system's quit
void platformWatchSystemQuit(int32 graceMs);   // after SDL_Init: handlers for SIGTERM and SIGINT (each calls the one
                                               // that was there, SDL's, then wakes the watchdog; the next poll quits)
                                               // and the watchdog thread; a second call without a stop does nothing
void platformStopWatchingSystemQuit();         // the watchdog is joined and the handlers that were there put back;
                                               // nothing when no watch runs. The first watch registers it with atexit,
                                               // so it runs after the engine's exit handler (registered later)

// Save and mod files
byte  platformWriteSave(const char* text, size_t length);   // all length bytes, NULs too, to a temp file made new
                                                           // (a file or link of its name removed first, a folder left
                                                           // standing and the save refused), renamed over the save;
                                                           // 0 and a message on failure, old save kept
void  platformWriteSaveAlias(const char* text);    // platformWriteSave, its result dropped
char* platformReadSave(int32* length = nullptr);   // tracked text, its bytes in *length; "none" when there is no save
void  platformDeleteSave();                        // removes the save file, if any
void  platformLoadDiskFile(DataCallback callback); // the mod file to the callback, or "none" with size 0 ("Disk file doesn't exist")
void  platformFetchUrl(const char* url, DataCallback callback);   // httpGet: blocks, then the body (or the empty text) to the callback
void  platformNoop();                              // nothing

// Files
void  listFilesRecursive(const char* folder, char** out, int32* count, int32 capacity);   // appends tracked paths of regular files (links to files
                                                                                          // followed, links to folders skipped with a line each),
                                                                                          // each folder sorted by name; past capacity files are skipped with a message
int32 readWholeFile(const char* path, char** out);  // C-heap block with a zero after the data; on failure *out = null, returns 0
byte  writeTextFile(const char* path, const char* text);   // 0 and a message ("Failed to open file %s to write", ...) on failure
byte  fileExists(const char* path);                // opens for reading
FILE* createNewFile(const char* path, byte* taken); // exclusive create ("wx"): null and *taken = 1 when any file or link has the name;
                                                   // null, *taken = 0 and "Failed to open file %s to write" on other failures
byte  writeTextAndClose(FILE* f, const char* text, const char* path);   // writes and closes; 0 and "Failed to write file %s" on failure
byte  changeToExecutableFolder();                  // chdir to the folder of /proc/self/exe; 1 on success
