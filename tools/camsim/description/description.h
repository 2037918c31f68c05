// camsim's GenICam description as data: one row per feature, in register
// blocks of one file each.  The XML that camsim serves is written from these
// rows (genicam.cpp), and the device takes from them what a generic register
// accepts, what it holds at start and which registers a selector switches.
//
// Blocks (each file adds rows to its own block only):
//   base         base.cpp          identity texts, bootstrap nodes, 0x10000-0x100FF
//   one          block_one.cpp     0x10100-0x101FF
//   two          block_two.cpp     0x10200-0x103FF
//   three        block_three.cpp   0x10400-0x10FFF
//   translation  translation.cpp   0x11000-0x11FFF
//   values       values.cpp        0x12000-0x121FF
//   geometry     geometry.cpp      0x12800-0x12BFF
//   transport    transport.cpp     0x12C00-0x12FFF
// The text is written from the rows by camsim::genicamXml (genicam.cpp).
// Rows of the blocks past base are served by the device generically: range,
// entry and access checks, selector banks, start values (device.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace camsim {
namespace description {

enum class Kind { Integer, Float, Boolean, Command, Enumeration, String };
enum class Access { RO, WO, RW };

struct Entry {
    std::string name;
    int64_t value = 0;
    std::string description;   // an entry's Description element (empty: none)
};

struct Row {
    std::string name;
    Kind kind = Kind::Integer;
    uint32_t address = 0;            // register address (big-endian)
    std::vector<Entry> entries;      // enumerations
    std::vector<std::string> selectors;   // the selectors whose entries pick this row's value, if any
    std::string category;            // category under Root that lists the node

    Access access = Access::RW;
    unsigned length = 4;             // register bytes (text rows: the field width)
    int lsb = -1, msb = -1;          // a bit field of the register (MaskedIntReg), bit 0 least significant
    bool hasMin = false, hasMax = false, hasInc = false;
    double min = 0, max = 0, inc = 0;
    std::string pMin, pMax;          // limits taken from other nodes
    // A maximum that is what one node leaves of another: `whole` less `taken`
    // (Width up to WidthMax - OffsetX), served as an IntSwissKnife named
    // <name>Limit that pMax refers to.
    std::string maxWhole, maxTaken;
    double start = 0;                // value at start (floats as their value, not their bits)
    std::string unit;
    bool noCache = false;            // the device changes it on its own
    bool signedValue = false;
    bool startAtSelected = false;    // start at the value of its last selector (an identity table)
    std::string option;              // served only when this description option is on (e.g. "formats")
    int64_t commandValue = 1;        // what a command writes
    // A register that moves with a selector: address + 4 * selector value,
    // through an IntSwissKnife inside the register node; `offsetEntries`
    // consecutive registers from `address`.
    std::string offsetSelector;
    unsigned offsetEntries = 1;

    Row& range(double lo, double hi) { hasMin = hasMax = true; min = lo; max = hi; return *this; }
    Row& minimum(double lo) { hasMin = true; min = lo; return *this; }
    Row& maximum(double hi) { hasMax = true; max = hi; return *this; }
    Row& step(double s) { hasInc = true; inc = s; return *this; }
    Row& limits(std::string lo, std::string hi) { pMin = std::move(lo); pMax = std::move(hi); return *this; }
    Row& maxLeftOf(std::string whole, std::string taken)
    {
        maxWhole = std::move(whole);
        maxTaken = std::move(taken);
        return *this;
    }
    Row& startAt(double v) { start = v; return *this; }
    Row& readOnly() { access = Access::RO; return *this; }
    Row& writeOnly() { access = Access::WO; return *this; }
    Row& in(std::string unitText) { unit = std::move(unitText); return *this; }
    Row& selectedBy(std::string s) { selectors.push_back(std::move(s)); return *this; }
    Row& startsAtItsIndex() { startAtSelected = true; return *this; }
    Row& volatileValue() { noCache = true; return *this; }
    Row& bits(int low, int high) { lsb = low; msb = high; return *this; }
    Row& bytes(unsigned n) { length = n; return *this; }
    Row& only(std::string o) { option = std::move(o); return *this; }
    Row& writes(int64_t v) { commandValue = v; return *this; }
    Row& followsByAddress(std::string selector, unsigned n)
    {
        offsetSelector = std::move(selector);
        offsetEntries = n;
        return *this;
    }
};

// Row makers, one per kind.
Row integer(std::string name, uint32_t address, std::string category);
Row floating(std::string name, uint32_t address, std::string category);
Row boolean(std::string name, uint32_t address, std::string category);
Row command(std::string name, uint32_t address, std::string category);
Row enumeration(std::string name, uint32_t address, std::string category, std::vector<Entry> entries);
Row text(std::string name, uint32_t address, unsigned width, std::string category);

// Entries "A", "B", ... with the values 0, 1, ...
std::vector<Entry> entriesInOrder(std::initializer_list<const char*> names);
// Entries prefix+first .. prefix+last with the values first+offset ..
std::vector<Entry> numberedEntries(const std::string& prefix, int first, int last, int64_t valueOffset = 0);

struct Block {
    const char* name;
    uint32_t first, last;             // register range of the block's rows (base: none)
    std::vector<Row> (*rows)();
};

std::vector<Row> baseRows();
std::vector<Row> blockOneRows();
std::vector<Row> blockTwoRows();
std::vector<Row> blockThreeRows();
std::vector<Row> translationRows();
std::vector<Row> valuesRows();
std::vector<Row> geometryRows();
std::vector<Row> transportRows();

// Every block, base first.
const std::vector<Block>& blocks();
// Every row of every block, in block order.
const std::vector<Row>& allRows();
const Row* findRow(const std::string& name);

// Options that change the description.
struct Options {
    bool formats = false;             // serve the "Formats" enumeration
    unsigned regionStep = 1;          // increment of OffsetX, OffsetY, Width and Height
    bool gevNodes = true;             // serve the rows whose names begin with "Gev"
    unsigned payloadFanOut = 0;       // > 0: PayloadSize is a chain of this many formulas (--fault)
};

// The 32-bit register contents a row holds at start (floats as IEEE single bits);
// `selected` is the value of the row's last selector.
uint32_t startBits(const Row& row, uint32_t selected = 0);
bool selectedBy(const Row& row, const std::string& selector);
// Whether a 32-bit register value is one the row accepts (range, entries, 0/1).
bool accepts(const Row& row, uint32_t bits);

}  // namespace description
}  // namespace camsim
