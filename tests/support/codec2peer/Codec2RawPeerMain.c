/* qh_codec2_raw_peer tx MODE HEX [badcrc]  one burst as raw 16-bit 8 kHz samples on stdout
 * qh_codec2_raw_peer rx MODE               raw samples on stdin; one line "HEX SNR" a frame */
#include "Codec2RawPeer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The value of one hex digit in either case, or -1, which makes the tx branch exit with 2. */
static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* Bytes 0x0A 0xFF at 5.5 dB print as "0aff 5.5". */
static void print_frame(void* AState, const uint8_t* AFrame, size_t ALength, float ASnrDb)
{
    size_t i;
    (void)AState;
    for (i = 0; i < ALength; ++i)
        printf("%02x", AFrame[i]);
    printf(" %.1f\n", (double)ASnrDb);
}

/* Exits with 2 for bad arguments and 1 when the work itself fails. */
int main(int argc, char** argv)
{
    int mode;
    if (argc < 3)
        goto usage;
    mode = atoi(argv[2]);
    /* tx without HEX falls through to the usage text. */
    if (strcmp(argv[1], "tx") == 0 && argc >= 4) {
        const char* hex = argv[3];
        const size_t len = strlen(hex) / 2;
        /* The extra byte keeps the size above zero for an empty HEX, where calloc could otherwise
           return NULL. */
        uint8_t* payload = calloc(len + 1, 1);
        size_t i, count = 0;
        int16_t* burst;
        if (!payload || strlen(hex) % 2)
            return 2;
        for (i = 0; i < len; ++i) {
            const int hi = hex_value(hex[2 * i]), lo = hex_value(hex[2 * i + 1]);
            if (hi < 0 || lo < 0)
                return 2;
            /* The digits "a7" give 10 * 16 + 7 = 167. */
            payload[i] = (uint8_t)(hi * 16 + lo);
        }
        burst = qh_peer_burst(mode, payload, len, argc >= 5 && strcmp(argv[4], "badcrc") == 0, &count);
        free(payload);
        if (!burst)
            return 1;
        if (fwrite(burst, sizeof(int16_t), count, stdout) != count)
            return 1;
        free(burst);
        return 0;
    }
    if (strcmp(argv[1], "rx") == 0) {
        size_t cap = 1 << 16, count = 0, got;
        int16_t* buf = malloc(cap * sizeof(int16_t));
        /* Reads until end of input. The buffer doubles as soon as it is full, so the room asked
           for does not drop to zero, which would look like the end. */
        while (buf && (got = fread(buf + count, sizeof(int16_t), cap - count, stdin)) > 0) {
            count += got;
            if (count == cap) {
                int16_t* more = realloc(buf, 2 * cap * sizeof(int16_t));
                if (!more)
                    break;
                buf = more;
                cap *= 2;
            }
        }
        /* Only a mode that does not open counts as failure here; finding no frame still exits with
           0. */
        if (!buf || qh_peer_decode(mode, buf, count, print_frame, NULL) < 0)
            return 1;
        free(buf);
        return 0;
    }
usage:
    fprintf(stderr, "usage: qh_codec2_raw_peer tx MODE HEX [badcrc] | rx MODE\n");
    return 2;
}
