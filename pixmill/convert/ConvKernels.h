// Row kernels of the mono, colour and YUV converters.
//
// Each kernel converts one row between raw pointers, so that it can be tested
// and benchmarked without an image object.  The plain loops are the reference;
// every *Fast variant gives byte-identical output (tests compare them) and
// picks an SSE2/SSSE3/AVX2/AVX-512 body at run time, so the build itself stays at the
// x86-64 baseline.  Multi-byte samples are little-endian 16-bit words, read and
// written with memcpy so that rows need not be aligned.
#pragma once

#include <cstdint>

namespace pixconv {

// A look-up table of 65,536 16-bit entries, indexed by a source sample.
using Lut = const uint16_t*;

// ---------------------------------------------------------------- mono rows
// n samples through the table: bytes or words in, low byte or word out.
void lutBytesToBytes(const uint8_t* src, uint8_t* dst, int n, Lut lut);
void lutBytesToWords(const uint8_t* src, uint8_t* dst, int n, Lut lut);
void lutWordsToBytes(const uint8_t* src, uint8_t* dst, int n, Lut lut);
void lutWordsToWords(const uint8_t* src, uint8_t* dst, int n, Lut lut);

// Packed mono, two pixels in three bytes b0 b1 b2.  shift is 2 for 10-bit
// (p0 = b0 << 2 | b1 & 3, p1 = b2 << 2 | b1 >> 4 & 3) and 4 for 12-bit
// (p0 = b0 << 4 | b1 & 15, p1 = b2 << 4 | b1 >> 4).
void unpackPackedMono(const uint8_t* src, uint8_t* dst, int pairs, int shift, bool words, Lut lut);
// Packed mono into its own format, every pixel through the table.
void repackPackedMono(const uint8_t* src, uint8_t* dst, int pairs, int shift, Lut lut);

// True when the low byte of lut[i] is i for i = 0..255 (the unit 8-to-8 table),
// so that a byte row passes through unchanged.
bool isIdentityLut8(Lut lut);
// Byte rows through the table, a plain copy when the table is the identity.
void lutBytesToBytesFast(const uint8_t* src, uint8_t* dst, int n, Lut lut, bool identity);

// Word samples of srcBits (10, 12, 14 or 16) significant bits into bytes.
// When lut[0..srcMax] is the unit table round(i * 255 / srcMax) the fast path
// computes it as (mulhi(i << p, M) + c) >> q (constants found by exhaustive
// search and checked against the table by wordsToBytesPlan); a sample above
// srcMax still goes through the table, so the output equals
// lutWordsToBytes for every input word.
struct WordsToBytesPlan {
  bool arithmetic = false;  // the table equals the formula on 0..srcMax
  int srcBits = 0;
};
WordsToBytesPlan wordsToBytesPlan(Lut lut, int srcBits);
void lutWordsToBytesFast(const uint8_t* src, uint8_t* dst, int n, Lut lut, const WordsToBytesPlan& plan);

// ---------------------------------------------------------------- colour rows
// Layout of one packed colour pixel: samples per pixel and the sample index of
// each channel (alpha -1 when there is none); words selects 16-bit samples.
struct RgbLayout {
  int step;
  int r, g, b, a;
  bool words;
};

// Packed colour into packed colour: each channel through its table, written in
// the destination's order and sample size; an alpha destination gets the
// source's alpha unchanged, or 255 when the source has none.
void rgbToPacked(const uint8_t* src, const RgbLayout& sl, uint8_t* dst, const RgbLayout& dl, int n,
                 Lut red, Lut green, Lut blue);
// Packed colour into mono: (30 red[R] + 60 green[G] + 10 blue[B]) / 100.
void rgbToMono(const uint8_t* src, const RgbLayout& sl, uint8_t* dst, bool dstWords, int n, Lut red,
               Lut green, Lut blue);
// Packed colour into three byte planes.
void rgbToPlanar8(const uint8_t* src, const RgbLayout& sl, uint8_t* p0, uint8_t* p1, uint8_t* p2, int n,
                  Lut red, Lut green, Lut blue);

// Three-byte pixels into three-byte pixels with identity tables: a copy when the
// channel orders agree, a swap of the first and third byte otherwise.
void rgb8Shuffle(const uint8_t* src, uint8_t* dst, int n, bool swap);

// ---------------------------------------------------------------- YUV rows
// Packed YUV groups: 4:1:1 is U Y0 Y1 V Y2 Y3 (4 pixels), 4:2:2 is U Y0 V Y1
// (2 pixels), 4:4:4 is U Y V (1 pixel).
enum class Yuv { k411, k422, k444 };
int yuvGroupPixels(Yuv f);
int yuvGroupBytes(Yuv f);

// YUV to RGB in 16.16 fixed point with the chroma offset 127:
//   R = Y' + ((91947 (V - 127)) >> 16)                        91947  = 1.403 * 65536
//   G = Y' - ((22544 (U - 127) + 46791 (V - 127)) >> 16)      22544  = 0.344 * 65536, 46791 = 0.714 * 65536
//   B = Y' + ((116195 (U - 127)) >> 16)                       116195 = 1.773 * 65536
// Y' = red[Y]; the shifts are arithmetic (toward minus infinity); each result
// is clamped to 0..255.  dst is a packed 8-bit layout; alpha, if any, is 0.
void yuvToRgb(const uint8_t* src, Yuv f, uint8_t* dst, const RgbLayout& dl, int groups, Lut red);
// Every pixel's byte is red[Y].
void yuvToMono(const uint8_t* src, Yuv f, uint8_t* dst, int groups, Lut red);
// Same layout: Y bytes through the table, U and V copied.
void yuvToSame(const uint8_t* src, Yuv f, uint8_t* dst, int groups, Lut red);
// 4:2:2 into three-byte RGB or BGR; a vector body when the red table is the
// identity on 0..255 (identity from isIdentityLut8), the scalar loop otherwise.
void yuv422ToRgb8Fast(const uint8_t* src, uint8_t* dst, int groups, bool bgr, Lut red, bool identity);

// Which vector bodies the fast variants may use (for tests and benchmarks).
// Forcing a level lower than the CPU offers lets a test reach every body.
// kAvx512 means AVX-512 F, BW, VL and VBMI (byte permutes).
enum class Simd { kNone = 0, kSse2 = 1, kSsse3 = 2, kAvx2 = 3, kAvx512 = 4 };
Simd simdLevel();
void setSimdLevelForTesting(Simd level);  // clamped to what the CPU supports

}  // namespace pixconv
