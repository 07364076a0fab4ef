/* Preloaded into the player by player_load.py: notes the monotonic time of
 * the first buffer handed to the audio layer, then passes every call on. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef int (*QueueAudio)(uint32_t, const void*, uint32_t);

int SDL_QueueAudio(uint32_t dev, const void* data, uint32_t len)
{
    static QueueAudio next = NULL;
    static int noted = 0;
    if (next == NULL) {
        next = (QueueAudio)dlsym(RTLD_NEXT, "SDL_QueueAudio");
    }
    if (!noted) {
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
    return next(dev, data, len);
}
