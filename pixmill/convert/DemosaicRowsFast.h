// Vector versions of the demosaic rows.
//
// Each *Fast row gives exactly the output of its scalar reference in
// DemosaicRows.h (a test compares them on random data) and falls back to it
// where its assumptions do not hold: no AVX2 on this CPU, a destination layout
// other than packed RGB/BGR or planar with step 1, tables that are not a plain
// gain (AVX2 bodies), or 16-bit samples above the source maximum.  The vector
// bodies are compiled for AVX2, and some also for AVX-512 (BW, VL and VBMI for
// the byte permutes), with target attributes and chosen at run time, so the
// build stays at the x86-64 baseline.
#ifndef PIXMILL_CONVERT_DEMOSAICROWSFAST_H
#define PIXMILL_CONVERT_DEMOSAICROWSFAST_H

#include <cstdint>

#include "pixmill/convert/DemosaicRows.h"

namespace demosaic {

// Which bodies the fast rows may use; a test can force a lower level to reach
// the bodies this CPU would not pick.
enum class FastLevel { kScalar = 0, kAvx2 = 1, kAvx512 = 2 };
FastLevel GetFastLevel();
void SetFastLevelForTesting(FastLevel level);  // clamped to what the CPU offers

// What the 8-bit rows may assume of three 8-bit-to-8-bit tables: on 0..255
// each equals min(255, (i x mul) >> 8), mul a 16-bit integer (256 = identity).
// A gain g gives table[i] = min(255, int(i x g)), so every gain that is a
// multiple of 1/256 (1.5 = 384/256, 2.0 = 512/256) has a plan.
//
// The AVX-512 rows look any 8-bit table up with byte permutes, so they need
// no gain: `bytes` holds each table's low bytes (what a byte destination
// keeps, filled when bytesReady), `bytesIdentity` whether all three are i -> i.
struct Plan8 {
  bool ok = false;
  bool identity = false;
  uint16_t mul[3] = {256, 256, 256};  // red, green, blue
  bool bytesReady = false;
  bool bytesIdentity = false;
  // Packed rows of a frame too large for the caches: the AVX-512 bilinear
  // row writes whole lines with non-temporal stores (same bytes).
  bool stream = false;
  uint8_t bytes[3][256] = {};
};
Plan8 MakePlan8(const Luts& lut);

// Rows written with stream (Plan8::stream, MonoRowFast's stream) reach
// memory through non-temporal stores, which this thread reads back as
// written but another thread may not see yet: once the last such row is
// written, StreamFence orders them all before whatever follows.  One fence
// per frame: a fence per row waits for every row's stores to drain.
void StreamFence();

// True when lut[i] == i for i = 0 .. max.
bool IsIdentityLut(const uint16_t* lut, int max);

// 8-bit samples into 8-bit destinations.
void NearestRowFast(const uint8_t* upper, const uint8_t* lower, int width, int parity, int redCol, const Luts& lut,
                    const Plan8& plan, const RowOut<uint8_t>& out);
void BilinearRowFast(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, int width, int parity, int redCol,
                     const Luts& lut, const Plan8& plan, const RowOut<uint8_t>& out);
// The plain 5x5 row (no tables) and the 5x5 row through the tables.
void Kernel5x5RowFast(const uint8_t* const w[5], int width, int parity, int redCol, const RowOut<uint8_t>& out);
void Kernel5x5LutRowFast(const uint8_t* const w[5], int width, int parity, int redCol, const Luts& lut,
                         const Plan8& plan, const RowOut<uint8_t>& out);
// Bayer to mono, 8 bits into 8 bits, destination step 1; identity is
// IsIdentityLut(unit, 255), found once per conversion (the vector bodies need
// it); scratch holds 3 x width words for the column sums of the AVX2 body;
// stream: the AVX-512 body writes whole lines with non-temporal stores (for
// frames too large for the caches; same bytes).
void MonoRowFast(const uint8_t* const w[5], int width, const uint16_t* unit, bool identity, uint8_t* dst,
                 int16_t* scratch, bool stream = false);

// 16-bit samples (srcMax 1023 or 4095) into 16-bit destinations; the vector
// body needs identity tables (identity = IsIdentityLut of all three on
// 0..srcMax) and checks every sample against srcMax.
void BilinearRowFast16(const uint16_t* r0, const uint16_t* r1, const uint16_t* r2, int width, int parity,
                       int redCol, int srcMax, const Luts& lut, bool identity, const RowOut<uint16_t>& out);

// 5x5 rows on 16-bit samples (any layout, D = uint8_t or uint16_t): plain
// (shift = significant bits - 8) and through the tables (srcMax).
template <class D>
void Kernel5x5RowFast16(const uint16_t* const w[5], int width, int parity, int redCol, int shift,
                        const RowOut<D>& out);
template <class D>
void Kernel5x5LutRowFast16(const uint16_t* const w[5], int width, int parity, int redCol, int srcMax, const Luts& lut,
                           const RowOut<D>& out);

}  // namespace demosaic

#endif
