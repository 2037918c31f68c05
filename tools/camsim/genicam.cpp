// The description text written from the rows of description/, and the ZIP
// archive it is also served in.
#include "genicam.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace camsim {

namespace {

using description::Access;
using description::Kind;
using description::Row;

// Applied to units, entry names and descriptions, the texts placed in element content or
// attributes here.
std::string escape(const std::string& s)
{
    std::string o;
    for (char c : s) {
        switch (c) {
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '&': o += "&amp;"; break;
        case '"': o += "&quot;"; break;
        default: o += c;
        }
    }
    return o;
}

std::string hex(uint64_t v)
{
    char s[24];
    // At least eight upper-case hex digits after "0x"; longer values get more digits.
    std::snprintf(s, sizeof s, "0x%08llX", static_cast<unsigned long long>(v));
    return s;
}

std::string number(const Row& r, double v)
{
    char s[40];
    // Nine significant digits are enough to round-trip any float. Other kinds are cast to an
    // integer, which drops any fraction toward zero.
    if (r.kind == Kind::Float) std::snprintf(s, sizeof s, "%.9g", v);
    else std::snprintf(s, sizeof s, "%lld", static_cast<long long>(v));
    return s;
}

const char* accessText(Access a)
{
    return a == Access::RO ? "RO" : a == Access::WO ? "WO" : "RW";
}

std::string element(const char* tag, const std::string& value, int indent = 4)
{
    return std::string(size_t(indent), ' ') + "<" + tag + ">" + value + "</" + tag + ">\n";
}

// The register node behind a feature: IntReg, MaskedIntReg or FloatReg.
std::string registerNode(const Row& r, const std::string& name)
{
    // A negative lsb marks a whole-register value.
    const bool masked = r.lsb >= 0;
    const char* tag = r.kind == Kind::Float ? "FloatReg" : masked ? "MaskedIntReg" : "IntReg";
    std::string s = std::string("  <") + tag + " Name=\"" + name + "\">\n";
    s += element("Address", hex(r.address));
    // A register that moves with its selector: the inline formula adds the offset.
    if (!r.offsetSelector.empty())
        s += "    <IntSwissKnife Name=\"Offset\">\n      <pVariable Name=\"SEL\">" + r.offsetSelector +
             "</pVariable>\n      <Formula>SEL*4</Formula>\n    </IntSwissKnife>\n";
    s += element("Length", std::to_string(r.length));
    // Command registers are always declared write-only, whatever the row says.
    s += element("AccessMode", accessText(r.kind == Kind::Command ? Access::WO : r.access));
    s += element("pPort", "Device");
    // A selected value changes with its selector: never cached.
    if (r.noCache || !r.selectors.empty() || !r.offsetSelector.empty()) s += element("Cachable", "NoCache");
    if (masked) {
        // Big-endian registers number their bits from the most significant one.
        const int top = int(r.length) * 8 - 1;
        // Row bits count from the least significant bit; for example, in a 4-byte register, row
        // bits 0..7 become LSB 31 and MSB 24.
        s += element("LSB", std::to_string(top - r.lsb));
        s += element("MSB", std::to_string(top - r.msb));
    }
    if (r.kind != Kind::Float) s += element("Sign", r.signedValue ? "Signed" : "Unsigned");
    s += element("Endianess", "BigEndian");
    return s + "  </" + tag + ">\n";
}

// The maximum that one node leaves of another (Width: WidthMax - OffsetX), on
// the row's grid when it has one: the largest min + k * inc not above it, so
// that the maximum a client reads is a value the device takes.
std::string limitNode(const Row& r)
{
    if (r.maxWhole.empty()) return {};
    std::string formula = "WHOLE-TAKEN";
    if (r.hasInc && r.inc > 1) {
        const std::string lo = number(r, r.hasMin ? r.min : 0), inc = number(r, r.inc);
        // Integer division rounds down to the grid. With min 16 and inc 8, WHOLE 4096 and TAKEN
        // 100 give 16 + 3980 / 8 * 8 = 3992.
        formula = lo + "+(WHOLE-TAKEN-" + lo + ")/" + inc + "*" + inc;
    }
    return "  <IntSwissKnife Name=\"" + r.name + "Limit\">\n" +
           "    <pVariable Name=\"WHOLE\">" + r.maxWhole + "</pVariable>\n" +
           "    <pVariable Name=\"TAKEN\">" + r.maxTaken + "</pVariable>\n" +
           element("Formula", formula) + "  </IntSwissKnife>\n";
}

std::string featureNode(const Row& r, const std::vector<const Row*>& rows)
{
    const std::string reg = r.name + "Reg";
    std::string selected;
    // Lists every row this one selects, by testing each row's selector list against this row's
    // name.
    for (const Row* other : rows)
        if (description::selectedBy(*other, r.name)) selected += element("pSelected", other->name);
    auto open = [&](const char* tag) { return std::string("  <") + tag + " Name=\"" + r.name + "\" NameSpace=\"Standard\">\n"; };
    std::string s;
    switch (r.kind) {
    case Kind::String:
        s = open("StringReg") + element("Address", hex(r.address)) + element("Length", std::to_string(r.length)) +
            element("AccessMode", accessText(r.access)) + element("pPort", "Device") + "  </StringReg>\n";
        // A string node is its own register, so it returns here without a separate register node
        // or limit.
        return s;
    case Kind::Integer:
        s = open("Integer") + element("pValue", reg);
        if (!r.pMin.empty()) s += element("pMin", r.pMin);
        else if (r.hasMin) s += element("Min", number(r, r.min));
        // A computed limit takes precedence over a named pMax, which in turn takes precedence over
        // a fixed Max.
        if (!r.maxWhole.empty()) s += element("pMax", r.name + "Limit");
        else if (!r.pMax.empty()) s += element("pMax", r.pMax);
        else if (r.hasMax) s += element("Max", number(r, r.max));
        if (r.hasInc) s += element("Inc", number(r, r.inc));
        if (!r.unit.empty()) s += element("Unit", escape(r.unit));
        s += selected + "  </Integer>\n";
        break;
    case Kind::Float:
        s = open("Float") + element("pValue", reg);
        if (r.hasMin) s += element("Min", number(r, r.min));
        if (r.hasMax) s += element("Max", number(r, r.max));
        if (!r.unit.empty()) s += element("Unit", escape(r.unit));
        s += "  </Float>\n";
        break;
    case Kind::Boolean:
        s = open("Boolean") + element("pValue", reg) + element("OnValue", "1") + element("OffValue", "0") +
            "  </Boolean>\n";
        break;
    case Kind::Command:
        s = open("Command") + element("pValue", reg) + element("CommandValue", std::to_string(r.commandValue)) +
            "  </Command>\n";
        break;
    case Kind::Enumeration:
        s = open("Enumeration");
        for (const auto& e : r.entries) {
            s += "    <EnumEntry Name=\"" + escape(e.name) + "\" NameSpace=\"Standard\">\n";
            if (!e.description.empty()) s += element("Description", escape(e.description), 6);
            // Values of 0x1000 and above are written in hex, smaller ones in decimal.
            s += element("Value", e.value >= 0x1000 ? hex(uint64_t(e.value)) : std::to_string(e.value), 6);
            s += "    </EnumEntry>\n";
        }
        s += element("pValue", reg) + selected + "  </Enumeration>\n";
        break;
    }
    // The register node and any limit node follow the feature they serve.
    return s + registerNode(r, reg) + limitNode(r);
}

// A hostile form of a read-only integer: a chain of `depth` IntSwissKnife
// nodes, each the mean of the next one taken twice, over the row's register
// read anew every time.  The value is the register's; one read of it costs
// 2^depth register reads.
std::string fanOutNode(const Row& r, unsigned depth)
{
    std::string s;
    for (unsigned i = 0; i < depth; ++i) {
        // With depth 2, PayloadSize averages PayloadSizeFan1, which averages PayloadSizeFan2, the
        // register. genicamXml calls this only when depth is above 0.
        const std::string name = i == 0 ? r.name : r.name + "Fan" + std::to_string(i);
        const std::string next = r.name + "Fan" + std::to_string(i + 1);
        s += "  <IntSwissKnife Name=\"" + name + "\">\n" + "    <pVariable Name=\"A\">" + next +
             "</pVariable>\n    <pVariable Name=\"B\">" + next + "</pVariable>\n" + element("Formula", "(A+B)/2") +
             "  </IntSwissKnife>\n";
    }
    Row reg = r;
    // The register must not be cached, or the repeated reads would be answered from a cache.
    reg.noCache = true;
    return s + registerNode(reg, r.name + "Fan" + std::to_string(depth));
}

}  // namespace

std::string genicamXml(const description::Options& options)
{
    std::vector<const Row*> rows;
    // The region's rows with the increment camsim was started with.
    std::vector<Row> region;
    // Rows are referenced by pointer, so the vector must not reallocate: capacity is reserved for
    // four, and at most four are pushed.
    region.reserve(4);
    for (const Row& r : description::allRows()) {
        // A row tied to an option is kept only when that option is "formats" and formats are
        // enabled; rows tied to any other option are dropped.
        if (!r.option.empty() && !(r.option == "formats" && options.formats)) continue;
        if (!options.gevNodes && r.name.compare(0, 3, "Gev") == 0) continue;
        const bool regionRow = r.name == "OffsetX" || r.name == "OffsetY" || r.name == "Width" || r.name == "Height";
        // With a step of 1 or 0, the region rows are used unchanged.
        if (regionRow && options.regionStep > 1 && region.size() < 4) {
            region.push_back(r);
            region.back().step(options.regionStep);
            rows.push_back(&region.back());
        } else {
            rows.push_back(&r);
        }
    }

    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"camsim\" VendorName=\"Korva\" ToolTip=\"camsim, the project's GigE Vision "
        "camera emulator\" StandardNameSpace=\"GEV\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
        "SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\" "
        "ProductGuid=\"6f2b5e1c-2d0a-4b8e-9d3e-02e7ca000001\" VersionGuid=\"6f2b5e1c-2d0a-4b8e-9d3e-02e7ca010000\" "
        "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
        "http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";

    // Root lists the categories in the order of their first row; each category its rows.
    std::vector<std::string> categories;
    // Categories appear in the order their first row is met, without duplicates.
    for (const Row* r : rows) {
        bool known = false;
        for (const auto& c : categories) known |= c == r->category;
        if (!known) categories.push_back(r->category);
    }
    x += "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
    for (const auto& c : categories) x += element("pFeature", c);
    x += "  </Category>\n";
    for (const auto& c : categories) {
        x += "  <Category Name=\"" + c + "\" NameSpace=\"Standard\">\n";
        for (const Row* r : rows)
            if (r->category == c) x += element("pFeature", r->name);
        x += "  </Category>\n";
    }
    for (const Row* r : rows)
        x += options.payloadFanOut > 0 && r->name == "PayloadSize" ? fanOutNode(*r, options.payloadFanOut)
                                                                     : featureNode(*r, rows);

    // The Device port that every register node names as its pPort.
    x += "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
    return x;
}

std::vector<uint8_t> zipSingleFile(const std::string& name, const std::string& content)
{
    // Raw deflate (no zlib header), as ZIP method 8 stores it.
    z_stream zs{};
    // A window-bits value of -15 selects raw deflate with a 32 KiB window.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound sizes the buffer so that a single Z_FINISH call can complete the stream.
    std::vector<uint8_t> packed(deflateBound(&zs, content.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    zs.avail_in = static_cast<uInt>(content.size());
    zs.next_out = packed.data();
    zs.avail_out = static_cast<uInt>(packed.size());
    int rc = deflate(&zs, Z_FINISH);
    size_t packedSize = zs.total_out;
    deflateEnd(&zs);
    // The stream is freed before the check, so a failure does not leak it.
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    packed.resize(packedSize);
    // The CRC is taken over the uncompressed text, as the ZIP headers require.
    uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                               static_cast<uInt>(content.size())));

    // ZIP fields are little-endian.
    std::vector<uint8_t> z;
    auto u16 = [&](uint32_t v) { z.push_back(uint8_t(v)); z.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto nameBytes = [&] { z.insert(z.end(), name.begin(), name.end()); };
    const uint32_t usize = static_cast<uint32_t>(content.size());
    const uint32_t csize = static_cast<uint32_t>(packed.size());
    // Time 0 is midnight. The DOS date packs the year since 1980 into bits 9-15, the month into
    // bits 5-8 and the day into bits 0-4.
    const uint16_t dosTime = 0, dosDate = (2026 - 1980) << 9 | 1 << 5 | 1;

    // Local header: version 2.0 needed, no flags, method 8, then CRC, sizes, name length and no
    // extra field.
    u32(0x04034b50); u16(20); u16(0); u16(8); u16(dosTime); u16(dosDate);
    u32(crc); u32(csize); u32(usize); u16(static_cast<uint16_t>(name.size())); u16(0);
    nameBytes();
    z.insert(z.end(), packed.begin(), packed.end());

    const uint32_t centralOffset = static_cast<uint32_t>(z.size());
    // Central directory entry: version made by, version needed, flags and method, matching the
    // local header.
    u32(0x02014b50); u16(20); u16(20); u16(0); u16(8); u16(dosTime); u16(dosDate);
    u32(crc); u32(csize); u32(usize); u16(static_cast<uint16_t>(name.size())); u16(0); u16(0);
    // No comment, disk 0, no attributes, and the local header at offset 0.
    u16(0); u16(0); u32(0); u32(0);
    nameBytes();
    const uint32_t centralSize = static_cast<uint32_t>(z.size()) - centralOffset;

    // End record: a single disk, one entry both on this disk and in total, the directory's size
    // and offset, and no comment.
    u32(0x06054b50); u16(0); u16(0); u16(1); u16(1); u32(centralSize); u32(centralOffset); u16(0);
    return z;
}

}  // namespace camsim
