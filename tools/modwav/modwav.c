/* modwav: renders a module to a 16-bit stereo WAV with libxmp, the way the intro
 * plays it (44.1 kHz, ProTracker mode, linear interpolation, the music library's
 * stereo separation), for listening checks with sox. It keeps looping, so the loop
 * seam can be measured.
 *
 *   make -C build modwav
 *   (or: cc -O2 -Ibassmod/src -o modwav tools/modwav/modwav.c -lxmp)
 *   ./modwav assets/module.mod out.wav [passes, default 2.2] [channels, e.g. 1001]
 *
 * The channel mask (one digit per channel, 0 = muted) renders parts alone, to
 * weigh the mix.
 * Prints the pass length and, for each pass end it crosses, the sample frame. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <xmp.h>

#include "ReplaySettings.h"

#define RATE 44100

static void put32(FILE *f, uint32_t v) { fputc(v & 255, f); fputc(v >> 8 & 255, f); fputc(v >> 16 & 255, f); fputc(v >> 24, f); }
static void put16(FILE *f, uint16_t v) { fputc(v & 255, f); fputc(v >> 8, f); }

static void wav_header(FILE *f, uint32_t frames)
{
    uint32_t bytes = frames * 4;
    fwrite("RIFF", 1, 4, f); put32(f, 36 + bytes); fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16); put16(f, 1); put16(f, 2); put32(f, RATE); put32(f, RATE * 4); put16(f, 4); put16(f, 16);
    fwrite("data", 1, 4, f); put32(f, bytes);
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s module.mod out.wav [passes] [channels]\n", argv[0]);
        return 2;
    }
    double passes = argc > 3 ? atof(argv[3]) : 2.2;

    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, argv[1]) != 0) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    if (xmp_start_player(ctx, RATE, 0) != 0) {
        fprintf(stderr, "cannot start the player\n");
        return 1;
    }
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
    xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
    xmp_set_player(ctx, XMP_PLAYER_MIX, BASSMOD_PAN_SEPARATION);
    if (argc > 4)
        for (int c = 0; argv[4][c]; c++)
            xmp_channel_mute(ctx, c, argv[4][c] == '0');

    struct xmp_frame_info fi;
    xmp_get_frame_info(ctx, &fi);
    uint32_t total = (uint32_t)(passes * fi.total_time / 1000.0 * RATE);
    printf("pass %.3f s, rendering %u frames\n", fi.total_time / 1000.0, total);

    FILE *f = fopen(argv[2], "wb");
    if (!f) {
        perror(argv[2]);
        return 1;
    }
    wav_header(f, total);

    int16_t buf[1024 * 2];
    uint32_t done = 0;
    int last_loop = 0, last_pos = -1;
    while (done < total) {
        uint32_t n = total - done < 1024 ? total - done : 1024;
        /* loop = 0: play on past the end, as the intro does. */
        if (xmp_play_buffer(ctx, buf, (int)(n * 4), 0) != 0)
            break;
        xmp_get_frame_info(ctx, &fi);
        if (fi.loop_count != last_loop || fi.pos < last_pos) {
            printf("loop %d: back at position %d near frame %u (%.3f s)\n",
                   fi.loop_count, fi.pos, done, done / (double)RATE);
            last_loop = fi.loop_count;
        }
        last_pos = fi.pos;
        fwrite(buf, 4, n, f);
        done += n;
    }
    fclose(f);
    xmp_end_player(ctx);
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    return done == total ? 0 : 1;
}
