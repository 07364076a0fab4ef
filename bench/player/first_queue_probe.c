/* Preloaded into the player by player_load.py: notes the monotonic time of
 * the first buffer handed to the audio layer (SDL's queue or a sound server's
 * stream), then passes every call on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void noteFirst(void)
{
    static int noted = 0;
    if (noted) {
        return;
    }
    noted = 1;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* path = getenv("FIRST_QUEUE_FILE");
    FILE* out = path != NULL ? fopen(path, "w") : NULL;
    if (out != NULL) {
        fprintf(out, "%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
        fclose(out);
    }
}

typedef int (*QueueAudio)(uint32_t, const void*, uint32_t);

int SDL_QueueAudio(uint32_t dev, const void* data, uint32_t len)
{
    static QueueAudio next = NULL;
    if (next == NULL) {
        next = (QueueAudio)dlsym(RTLD_NEXT, "SDL_QueueAudio");
    }
    noteFirst();
    return next(dev, data, len);
}

typedef int (*StreamWrite)(void*, const void*, size_t, void (*)(void*), int64_t, int);

int pa_stream_write(void* stream, const void* data, size_t nbytes, void (*free_cb)(void*), int64_t offset, int seek)
{
    static StreamWrite next = NULL;
    if (next == NULL) {
        next = (StreamWrite)dlsym(RTLD_NEXT, "pa_stream_write");
    }
    noteFirst();
    return next(stream, data, nbytes, free_cb, offset, seek);
}
