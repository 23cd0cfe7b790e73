// Audio natives: scripts play effects and music in the story's audio slots (game->audioSlots),
// loop them, set their volumes and stop them by id. Leans on sound playback (newSound), the
// script host (js) and the story's messages; the sweep that reports ended sounds is the frame step's (game).
#pragma once
#include <duktape.h>
#include "types.h"

struct SoundChannel;

// Slots. A slot is empty, holds the channel its play returned, or holds the ended marker: the
// sound ended and its channel record was taken by a later play before the sweep reported it.
// The marker is never active, so the sweep reports the old id, and the old id controls nothing.
SoundChannel* audioEndedMarker();                        // the marker's address, for tests
int32         findFreeAudioSlot();                       // lowest empty slot, or -1
void          takeAudioSlot(int32 id, SoundChannel* channel);   // slot id = channel; other slots naming it get the marker

// Sounds whose file a mod replaces
int32 findAudiosPlayingFile(const char* path, int32* ids);   // fills ids (room for AUDIOS_MAX) with the slots whose playing sound comes
                                                            // from the file of that catalogue path; returns how many
void  tellAudioFileReplaced(int32 id);                      // getAudioById(id).fileReplaced(), when the story's object has one

// Volume words
f32 audioFlagVolume(f64 value);   // toward zero to an int32 as a float; NaN or outside the int32 range: INT32_MIN

// Natives (argument k of n at stack index k - n; an id that is not a number or lies outside 0..255 names no slot)
duk_ret_t addSoundTweak(duk_context* ctx);         // (name, volume) volume factor for later plays; a non-number volume changes nothing
duk_ret_t playMusic_internal(duk_context* ctx);    // (name) streamed, looping, in the first empty slot: the id, or -1
duk_ret_t playEffect_internal(duk_context* ctx);   // (name) decoded whole, not looping, as above; -1 after "Too many audios"
                                                   // (both: a play that fails is also said on screen, naming the sound)
duk_ret_t destroyAudio(duk_context* ctx);          // (id) stops the sound and empties the slot; no end report follows
duk_ret_t setAudioFlags(duk_context* ctx);         // (id, loop, volume) looping only for the boolean true; volume by audioFlagVolume
duk_ret_t setMasterVolume(duk_context* ctx);       // (volume) factor on every channel, unbounded; NaN silences
