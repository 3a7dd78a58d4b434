/*
 * Makes and decodes raw-data bursts by calling the codec2 library directly. Both functions open
 * their own modem and close it before returning, so no state passes between calls. The sender
 * collects the modem's pieces in separate buffers and joins them once their lengths are known; the
 * decoder feeds the samples in the portions the modem asks for and reports frames through a
 * callback.
 */
#include "Codec2RawPeer.h"

#include <codec2/freedv_api.h>

#include <stdlib.h>
#include <string.h>

static int max_int(int a, int b) { return a > b ? a : b; }

int16_t* qh_peer_burst(int AMode, const uint8_t* APayload, size_t ALength, int ABadCrc, size_t* ACount)
{
    struct freedv* f = freedv_open(AMode);
    int16_t* out = NULL;
    if (!f)
        return NULL;
    freedv_set_clip(f, 1);
    freedv_set_tx_bpf(f, 1);
    {
        const int bytes = freedv_get_bits_per_modem_frame(f) / 8;
        const int n = freedv_get_n_tx_modem_samples(f);
        const int pre_room = freedv_get_n_tx_preamble_modem_samples(f);
        const int post_room = freedv_get_n_tx_postamble_modem_samples(f);
        const int trail = max_int(3 * freedv_get_n_nom_modem_samples(f), 2400);
        uint8_t* frame = calloc((size_t)bytes, 1);
        short* pre = calloc((size_t)pre_room, sizeof(short));
        short* mod = calloc((size_t)n, sizeof(short));
        short* post = calloc((size_t)post_room, sizeof(short));
        /* At least 4 bytes keeps bytes - 2 positive for the copy and the CRC. */
        if (bytes >= 4 && frame && pre && mod && post) {
            /* With a 16-byte frame, a 20-byte payload is cut to 14, and a 5-byte one leaves nine
               of calloc's zeros. */
            size_t copy = ALength < (size_t)(bytes - 2) ? ALength : (size_t)(bytes - 2);
            unsigned short crc;
            int p, q;
            size_t total, at = 320;
            memcpy(frame, APayload, copy);
            /* The CRC also covers the zero filling. */
            crc = freedv_gen_crc16(frame, bytes - 2);
            frame[bytes - 2] = (uint8_t)(crc >> 8);
            frame[bytes - 1] = (uint8_t)(crc & 0xFF);
            if (ABadCrc) {
                /* Flipping the bits turns 0x12 0x34 into 0xED 0xCB, a sure mismatch with the
                   payload intact. */
                frame[bytes - 2] ^= 0xFF;
                frame[bytes - 1] ^= 0xFF;
            }
            p = freedv_rawdatapreambletx(f, pre);
            freedv_rawdatatx(f, mod, frame);
            q = freedv_rawdatapostambletx(f, post);
            /* Uses the lengths the library returned, not the room reserved for them. */
            total = 320 + (size_t)p + (size_t)n + (size_t)q + (size_t)trail;
            out = calloc(total, sizeof(int16_t));
            if (out) {
                memcpy(out + at, pre, (size_t)p * sizeof(short));
                at += (size_t)p;
                memcpy(out + at, mod, (size_t)n * sizeof(short));
                at += (size_t)n;
                memcpy(out + at, post, (size_t)q * sizeof(short));
                *ACount = total;
            }
        }
        free(frame);
        free(pre);
        free(mod);
        free(post);
    }
    freedv_close(f);
    return out;
}

int qh_peer_decode(int AMode, const int16_t* ASamples, size_t ACount, qh_peer_frame_fn AOnFrame, void* AState)
{
    struct freedv* f = freedv_open(AMode);
    int found = 0;
    size_t pos = 0;
    uint8_t* frame;
    short* in;
    if (!f)
        return -1;
    freedv_set_frames_per_burst(f, 1);
    frame = calloc((size_t)max_int(freedv_get_bits_per_modem_frame(f) / 8, 4), 1);
    in = calloc((size_t)freedv_get_n_max_modem_samples(f), sizeof(short));
    while (frame && in) {
        /* The modem may want a different number of samples each time, so it is asked before each
           read. */
        const int nin = freedv_nin(f);
        int got;
        /* A tail shorter than the request is not decoded. */
        if (nin < 1 || pos + (size_t)nin > ACount)
            break;
        memcpy(in, ASamples + pos, (size_t)nin * sizeof(short));
        pos += (size_t)nin;
        got = freedv_rawdatarx(f, frame, in);
        /* got includes the two CRC bytes, so 16 means 14 bytes of payload for the callback. */
        if (got > 2) {
            int sync = 0;
            float snr = 0;
            freedv_get_modem_stats(f, &sync, &snr);
            ++found;
            if (AOnFrame)
                AOnFrame(AState, frame, (size_t)(got - 2), snr);
        }
    }
    free(frame);
    free(in);
    freedv_close(f);
    return found;
}
