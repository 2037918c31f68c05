// Row makers, the block list and the checks the device applies to a row's register.
#include "description.h"

#include <cmath>
#include <cstring>

namespace camsim {
namespace description {

namespace {
// Only the four fields every maker shares are set here. The rest keep the Row defaults: RW access,
// 4 bytes, no limits, start 0.
Row make(std::string name, Kind kind, uint32_t address, std::string category)
{
    Row r;
    r.name = std::move(name);
    r.kind = kind;
    r.address = address;
    r.category = std::move(category);
    return r;
}

float asFloat(uint32_t bits)
{
    float f;
    // memcpy reads the 32 register bits as an IEEE single without breaking aliasing rules.
    std::memcpy(&f, &bits, 4);
    return f;
}
}  // namespace

Row integer(std::string name, uint32_t address, std::string category)
{
    return make(std::move(name), Kind::Integer, address, std::move(category));
}
Row floating(std::string name, uint32_t address, std::string category)
{
    return make(std::move(name), Kind::Float, address, std::move(category));
}
Row boolean(std::string name, uint32_t address, std::string category)
{
    return make(std::move(name), Kind::Boolean, address, std::move(category));
}
Row command(std::string name, uint32_t address, std::string category)
{
    Row r = make(std::move(name), Kind::Command, address, std::move(category));
    // Commands are write-only. Text rows are read-only, and every other maker keeps RW.
    r.access = Access::WO;
    return r;
}
Row enumeration(std::string name, uint32_t address, std::string category, std::vector<Entry> entries)
{
    Row r = make(std::move(name), Kind::Enumeration, address, std::move(category));
    r.entries = std::move(entries);
    return r;
}
Row text(std::string name, uint32_t address, unsigned width, std::string category)
{
    Row r = make(std::move(name), Kind::String, address, std::move(category));
    // For text rows the length is the field width in bytes, not the 4 of a plain register.
    r.length = width;
    r.access = Access::RO;
    return r;
}

std::vector<Entry> entriesInOrder(std::initializer_list<const char*> names)
{
    std::vector<Entry> e;
    // Each value is the index at the time of the push, so {"Off", "On"} gives Off 0 and On 1.
    for (const char* n : names) e.push_back({n, int64_t(e.size()), {}});
    return e;
}

std::vector<Entry> numberedEntries(const std::string& prefix, int first, int last, int64_t valueOffset)
{
    std::vector<Entry> e;
    // numberedEntries("Set", 1, 3, 10) gives Set1 11, Set2 12 and Set3 13. If first is greater
    // than last, the result is empty.
    for (int i = first; i <= last; ++i) e.push_back({prefix + std::to_string(i), i + valueOffset, {}});
    return e;
}

const std::vector<Block>& blocks()
{
    // The static is built once, on the first call, and the same vector is returned on every later
    // call.
    static const std::vector<Block> list = {
        {"base", 0, 0, baseRows},
        {"one", 0x10100, 0x101FF, blockOneRows},
        {"two", 0x10200, 0x103FF, blockTwoRows},
        {"three", 0x10400, 0x10FFF, blockThreeRows},
        {"translation", 0x11000, 0x11FFF, translationRows},
        {"values", 0x12000, 0x121FF, valuesRows},
        {"geometry", 0x12800, 0x12BFF, geometryRows},
        {"transport", 0x12C00, 0x12FFF, transportRows},
    };
    return list;
}

const std::vector<Row>& allRows()
{
    // The lambda runs once, so each block's row function is called exactly once, in block order
    // with base first.
    static const std::vector<Row> rows = [] {
        std::vector<Row> all;
        for (const Block& b : blocks()) {
            std::vector<Row> r = b.rows();
            all.insert(all.end(), r.begin(), r.end());
        }
        return all;
    }();
    return rows;
}

const Row* findRow(const std::string& name)
{
    // This is a linear search that returns the first row of that name, so with duplicate names the
    // earlier block wins. The pointer stays valid because the rows are static and never change.
    for (const Row& r : allRows())
        if (r.name == name) return &r;
    return nullptr;
}

bool selectedBy(const Row& row, const std::string& selector)
{
    for (const auto& s : row.selectors)
        if (s == selector) return true;
    return false;
}

uint32_t startBits(const Row& row, uint32_t selected)
{
    // A startAtSelected row returns the selector's value unchanged as its bits, whatever its kind.
    if (row.startAtSelected) return selected;
    if (row.kind == Kind::Float) {
        // A start of 10000 becomes 10000.0f, whose bits are 0x461C4000.
        float f = static_cast<float>(row.start);
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    }
    // The cast goes through int64_t, so a negative start such as -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int64_t>(row.start));
}

bool accepts(const Row& row, uint32_t bits)
{
    switch (row.kind) {
    // Commands and strings accept any bits.
    case Kind::Command:
    case Kind::String:
        return true;
    case Kind::Boolean:
        return bits <= 1;
    case Kind::Enumeration:
        // Each entry value is truncated to 32 bits before it is compared, so only exact entry
        // values pass.
        for (const Entry& e : row.entries)
            if (static_cast<uint32_t>(e.value) == bits) return true;
        return false;
    case Kind::Float: {
        float f = asFloat(bits);
        // NaN and infinities are rejected first, because a NaN would fail both limit comparisons
        // and so pass.
        if (!std::isfinite(f)) return false;
        // Limits are compared in single precision, as the register holds them.
        if (row.hasMin && f < static_cast<float>(row.min)) return false;
        if (row.hasMax && f > static_cast<float>(row.max)) return false;
        return true;
    }
    case Kind::Integer: {
        // With signedValue, 0xFFFFFFFF is -1; without it, it is 4294967295. A double holds both
        // exactly.
        const double v = row.signedValue ? double(int32_t(bits)) : double(bits);
        if (row.hasMin && v < row.min) return false;
        if (row.hasMax && v > row.max) return false;
        return true;
    }
    }
    // Reached only for a Kind value outside its enumerators.
    return false;
}

}  // namespace description
}  // namespace camsim
