// Audio natives: the six natives over the 256 audio slots of Game. A slot points at a mixer
// channel it does not own; the frame step's sweep empties a slot whose channel has stopped and
// calls the scripts' getAudioById(id).destroy(). Leans on newSound, js and logMsg.
#include "audioNatives.h"

#include <cmath>

#include <cstring>

#include "asset.h"
#include "engine.h"
#include "game.h"
#include "js.h"
#include "newSound.h"
#include "story.h"

// The story's audio object learns that a mod replaced the file its sound plays, when it cares to.
static const char* const FILE_REPLACED_FORMAT =
    "(function (a) { if (a && typeof a.fileReplaced === \"function\") a.fileReplaced(); })(getAudioById(%d));";

// Sound files of other formats writers bring under an .ogg name, told by their first bytes.
struct SoundFormat {
    const char* name;        // as the message names it
    const char* signature;   // bytes at `at`
    int32       at;          // where the signature stands
    int32       length;      // bytes of the signature
};
static const SoundFormat OTHER_SOUND_FORMATS[] = {
    {"a WAV file", "WAVE", 8, 4},
    {"an MP3 file", "ID3", 0, 3},
    {"an MP3 file", "\xFF\xFB", 0, 2},
    {"a FLAC file", "fLaC", 0, 4},
};
static const char OGG_SIGNATURE[] = "OggS";   // the first bytes of every Ogg file
constexpr f64 MEGABYTE = 1048576.0;            // the sound memory's sizes as the messages give them

// Stands in for a channel whose record another play has taken. Never in the mixer's table,
// never made active, so playSound never takes it and the sweep sees an ended sound.
static SoundChannel endedMarker;

// The slot of an id, or null for an id outside 0..AUDIOS_MAX - 1.
static SoundChannel** audioSlot(int32 id) {
    if (id < 0 || id >= AUDIOS_MAX) return nullptr;
    return &game->audioSlots[id];
}

// The channel an id may act on: null for no slot, an empty slot and the ended marker.
static SoundChannel* audioChannel(int32 id) {
    SoundChannel** slot = audioSlot(id);
    if (!slot || *slot == &endedMarker) return nullptr;
    return *slot;
}

// Slots

SoundChannel* audioEndedMarker() { return &endedMarker; }

int32 findFreeAudioSlot() {
    for (int32 id = 0; id < AUDIOS_MAX; id++) {
        if (!game->audioSlots[id]) return id;
    }
    return -1;
}

void takeAudioSlot(int32 id, SoundChannel* channel) {
    for (int32 other = 0; other < AUDIOS_MAX; other++) {
        if (game->audioSlots[other] == channel) game->audioSlots[other] = &endedMarker;
    }
    game->audioSlots[id] = channel;
}

// Sounds whose file a mod replaces

int32 findAudiosPlayingFile(const char* path, int32* ids) {
    int32 count = 0;
    for (int32 id = 0; id < AUDIOS_MAX; id++) {
        SoundChannel* channel = audioChannel(id);
        // The clip's identity is its file's path: compared as text, as the catalogue replaces by path
        if (!channel || !channel->active || !channel->clip || !channel->clip->name) continue;
        if (strcmp(channel->clip->name, path) == 0) ids[count++] = id;
    }
    return count;
}

void tellAudioFileReplaced(int32 id) { evalJsFormat(FILE_REPLACED_FORMAT, id); }

// Volume words

f32 audioFlagVolume(f64 value) {
    f64 whole = std::trunc(value);
    if (!(whole >= -2147483648.0 && whole < 2147483648.0)) return (f32)INT32_MIN;   // NaN fails too
    return (f32)(int32)whole;
}

// Natives

static bool hasBytes(const AssetEntry* e, int32 at, const char* bytes, int32 length) {
    return e->data && e->size >= at + length && memcmp(e->data + at, bytes, (size_t)length) == 0;
}

// The first sound the name matches whose file is no Ogg file at all, or null.
static const AssetEntry* findNonOggSound(const char* name) {
    for (int32 i = 0; i < engine->assets.count; i++) {
        const AssetEntry* e = &engine->assets.entries[i];
        if (!e->used || e->kind != ASSET_OGG || !strstr(e->path, name)) continue;
        if (!hasBytes(e, 0, OGG_SIGNATURE, (int32)strlen(OGG_SIGNATURE))) return e;
    }
    return nullptr;
}

// What such a file is instead, or null when its first bytes do not say.
static const char* otherSoundFormat(const AssetEntry* e) {
    for (const SoundFormat& f : OTHER_SOUND_FORMATS) {
        if (hasBytes(e, f.at, f.signature, f.length)) return f.name;
    }
    return nullptr;
}

// On screen, why a sound the name matches did not play, as far as the runtime can tell.
static void showFailedPlay(const char* native, const char* name) {
    const SoundSystem* sound = &engine->sound;
    if (sound->refusedSound && sound->refusal[0]) {
        showMsg("%s: the sound %s did not play: %s %s", native, name, sound->refusedSound, sound->refusal);
        return;
    }
    if (sound->refusedSound) {
        f64 needed = (f64)sound->refusedBytes / MEGABYTE;
        f64 budget = (f64)SOUND_MEMORY_BUDGET / MEGABYTE;
        if (sound->refusedBytes >= SOUND_MEMORY_BUDGET) {
            showMsg("%s: the sound %s did not play: %s is too long for the sound memory (%s%.1f MB of samples, "
                    "and the sound memory holds %.0f MB)",
                    native, name, sound->refusedSound, sound->refusedAtLeast ? "more than " : "", needed, budget);
        } else {
            showMsg("%s: the sound %s did not play: not enough sound memory (%s needs %.1f MB, and sounds that "
                    "are playing hold %.1f of the %.0f MB)",
                    native, name, sound->refusedSound, needed, (f64)sound->memoryUsed / MEGABYTE, budget);
        }
        return;
    }
    if (!name) {
        showMsg("%s needs a sound name", native);
        return;
    }
    if (!findAsset(name, ASSET_OGG)) {
        const AssetEntry* near = findAssetAnyCase(name, ASSET_OGG);
        if (near) {
            showMsg("%s: no sound matches %s, but there is %s: sound names are matched case for case", native, name,
                    near->path);
        } else {
            showMsg("%s: no sound matches %s (a sound is an .ogg file under assets/)", native, name);
        }
        return;
    }
    const AssetEntry* other = findNonOggSound(name);
    const char* format = other ? otherSoundFormat(other) : nullptr;
    if (format) {
        showMsg("%s: %s is not an Ogg Vorbis file (it is %s): the sound %s did not play", native, other->path, format,
                name);
    } else if (other) {
        showMsg("%s: %s is not an Ogg Vorbis file: the sound %s did not play", native, other->path, name);
    } else {
        showMsg("%s: the sound %s did not play (the terminal says why)", native, name);
    }
}

// The play natives: the slot is chosen before the sound starts; a failed play leaves it empty.
static duk_ret_t playInSlot(duk_context* ctx, byte music) {
    const char* name = jsGetText(ctx, jsArg(0, 1));
    int32 id = findFreeAudioSlot();
    if (id < 0) {
        showMsg("Too many audios");
        duk_push_int(ctx, -1);
        return 1;
    }
    SoundChannel* channel = music ? playMusic(name, nullptr) : playEffect(name, nullptr);
    if (!channel) {
        // The sound module has printed why; the writer sees it on screen too
        showFailedPlay(music ? "playMusic_internal" : "playEffect_internal", name);
        duk_push_int(ctx, -1);
        return 1;
    }
    takeAudioSlot(id, channel);
    duk_push_int(ctx, id);
    return 1;
}

duk_ret_t addSoundTweak(duk_context* ctx) {
    const char* name = jsGetText(ctx, jsArg(0, 2));
    f64 volume = duk_get_number(ctx, jsArg(1, 2));
    if (volume != volume) return 0;   // a NaN factor would silence every sound mixed beside it
    setSoundTweak(name, (f32)volume);
    return 0;
}

duk_ret_t playMusic_internal(duk_context* ctx) { return playInSlot(ctx, 1); }

duk_ret_t playEffect_internal(duk_context* ctx) { return playInSlot(ctx, 0); }

duk_ret_t destroyAudio(duk_context* ctx) {
    SoundChannel** slot = audioSlot(argInt(ctx, jsArg(0, 1)));
    if (!slot || !*slot) return 0;
    if (*slot != &endedMarker) stopChannel(*slot);
    *slot = nullptr;
    return 0;
}

duk_ret_t setAudioFlags(duk_context* ctx) {
    SoundChannel* channel = audioChannel(argInt(ctx, jsArg(0, 3)));
    if (!channel) return 0;
    channel->looping = duk_get_boolean(ctx, jsArg(1, 3)) ? 1 : 0;
    channel->volume = audioFlagVolume(duk_get_number(ctx, jsArg(2, 3)));
    return 0;
}

duk_ret_t setMasterVolume(duk_context* ctx) {
    engine->sound.masterVolume = (f32)duk_get_number(ctx, jsArg(0, 1));
    return 0;
}
