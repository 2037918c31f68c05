// camsim's description, read by the project's own GenICam parser: every name
// resolves, every row is reachable from Root, the rows keep to their register
// blocks, and the nodes the feature catalogue looks for are there with the
// values camsim starts with.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ethcam/genicam/GenICamXmlParser.h"
#include "tests/genicam/FakePort.h"
#include "tools/camsim/genicam.h"

namespace {

using camsim::description::Kind;
using camsim::description::Row;

// The description parsed over a port that holds camsim's start values.
struct Parsed {
    // The loop below writes only addresses under 0x10100..0x13000, so every poked register falls
    // below this same 0x13000 bound.
    FakePort port{0x13000};
    // Declared after the port, so it is destroyed before the port it was given a pointer to.
    std::unique_ptr<CGenICamParser> parser;
    explicit Parsed(const camsim::description::Options& options = {})
    {
        // Copies each row's start value into the port so that the parser reads camsim's initial
        // state. Rows below 0x10100 are skipped, and so are rows at or above 0x13000.
        for (const Row& r : camsim::description::allRows()) {
            if (r.address < 0x10100 || r.address >= 0x13000) continue;
            const uint32_t v = camsim::description::startBits(r);
            // Big-endian byte order: a start value of 0x00001000 is poked as 00 00 10 00.
            port.poke(r.address, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        }
        // What the device sets from its options: the full frame is 4096 x 4096.
        port.poke(0x1002C, {0, 0, 0x10, 0});
        // The bytes 0, 0, 0x10, 0 read big-endian as 0x1000, which is 4096. The same holds for the
        // OffsetX/Width axis at 0x1002C.
        port.poke(0x10030, {0, 0, 0x10, 0});
        // Built last, after every poke, so the parser starts from the start values and the 4096
        // sensor size rather than an empty port.
        parser.reset(new CGenICamParser(camsim::genicamXml(options), &port));
    }
    // Returns null when the name is not in the user node map. Every presence check in the tests
    // rests on this. The map's value pairs an ordinal with the node, and the node is the second
    // member.
    CGenicamNode* user(const std::string& name)
    {
        auto it = parser->userNodemap.find(name);
        return it == parser->userNodemap.end() ? nullptr : it->second.second;
    }
    std::string symbolic(const std::string& name)
    {
        // The placeholder stays when the node is missing. A comparison with a real entry name then
        // fails and shows that nothing was read.
        std::string s = "(unread)";
        CGenicamNode* n = user(name);
        if (n) n->getValueString(&s);
        return s;
    }
    // Lists an enumeration's entry names in description order. It returns an empty list when the
    // node is missing, when getEnumNodeMap returns an error, or when it leaves the map null.
    std::vector<std::string> entries(const std::string& name)
    {
        std::vector<std::string> out;
        GenicamNodeMap* map = nullptr;
        CGenicamNode* n = user(name);
        if (!n || n->getEnumNodeMap(&map) != nullptr || !map) return out;
        // The entry map is keyed by name, so entries are re-sorted by their ordinal. An entry
        // whose name cannot be read is dropped. Two entries with the same ordinal would keep only
        // the last one read.
        std::map<long, std::string> ordered;   // description order
        for (auto& e : *map) {
            std::string s;
            if (e.second.second && e.second.second->getValueString(&s) == nullptr) ordered[e.second.first] = s;
        }
        for (auto& [k, s] : ordered) out.push_back(s);
        return out;
    }
};

// A row is expected only when it needs no option, or when it needs "formats" and that option is
// on. A row tied to any other option name counts as not served.
bool served(const Row& r, const camsim::description::Options& o)
{
    return r.option.empty() || (r.option == "formats" && o.formats);
}

// Runs the whole check twice, once without and once with the formats option, so the optional
// Formats rows are checked both present and absent.
TEST(CamsimDescription, EveryNameResolvesAndEveryRowIsReachableFromRoot)
{
    for (bool formats : {false, true}) {
        SCOPED_TRACE(formats ? "with Formats" : "plain");
        camsim::description::Options o;
        o.formats = formats;
        Parsed p(o);
        ASSERT_FALSE(p.parser->userNodemap.empty());
        // The full map also holds names that are only referenced. A null node here means something
        // points at a name that no element defines.
        for (auto& [name, entry] : p.parser->fullNodemap) {
            ASSERT_NE(entry.second, nullptr) << "'" << name << "' is named but not defined";
            std::string type;
            entry.second->getNodeType(&type);
            EXPECT_NE(type, "Undef") << name;
        }
        for (auto& [name, entry] : p.parser->userNodemap) {
            std::string type;
            ASSERT_NE(entry.second, nullptr) << name;
            entry.second->getNodeType(&type);
            EXPECT_NE(type, "Undef") << "'" << name << "' is listed but not defined";
        }
        for (const Row& r : camsim::description::allRows())
            EXPECT_EQ(p.user(r.name) != nullptr, served(r, o)) << r.name;
        // gtest streams the message only when the expectation fails, so front() is read only when
        // there is at least one trace.
        EXPECT_TRUE(p.port.traces.empty()) << p.port.traces.front().text;
    }
}

// The name and register sets span all blocks. A name or address reused in a different block is
// caught as well as one reused inside a block.
TEST(CamsimDescription, RowsKeepToTheirBlocksAndRegisters)
{
    std::set<std::string> names;
    std::map<uint32_t, std::string> registers;
    for (const auto& block : camsim::description::blocks()) {
        for (const Row& r : block.rows()) {
            SCOPED_TRACE(std::string(block.name) + ": " + r.name);
            EXPECT_TRUE(names.insert(r.name).second) << "name given twice";
            EXPECT_FALSE(r.category.empty());
            // Blocks starting at 0 hold the base rows. They skip every address, length,
            // start-value, selector and entry check below.
            if (block.first == 0) continue;   // base rows: registers with their own behaviour
            EXPECT_GE(r.address, block.first);
            // For example, a row at 0x10100 of length 4 needs the block to end at 0x10103 or
            // later.
            EXPECT_LE(r.address + r.length - 1, block.last);
            EXPECT_EQ(r.address % 4, 0u);
            EXPECT_EQ(r.length, 4u);
            // On a clash, operator[] finds the row that claimed the address first, because emplace
            // leaves the existing entry in place.
            EXPECT_TRUE(registers.emplace(r.address, r.name).second) << "register shared with " << registers[r.address];
            EXPECT_TRUE(camsim::description::accepts(r, camsim::description::startBits(r))) << "start value refused";
            for (const auto& selector : r.selectors) {
                const Row* s = camsim::description::findRow(selector);
                ASSERT_NE(s, nullptr) << "selector " << selector;
                EXPECT_TRUE(s->kind == Kind::Enumeration || s->kind == Kind::Integer);
                // This is the same 0x10100 bound above which Parsed pokes start values, so each
                // selector's start value is present in the port.
                EXPECT_GE(s->address, 0x10100u) << "a selector the device switches generically";
            }
            if (r.kind == Kind::Enumeration) {
                std::set<std::string> entryNames;
                std::set<int64_t> values;
                // Stops the test at the first empty enumeration, since entry checks on it would
                // say nothing.
                ASSERT_FALSE(r.entries.empty());
                for (const auto& e : r.entries) {
                    EXPECT_TRUE(entryNames.insert(e.name).second) << e.name;
                    EXPECT_TRUE(values.insert(e.value).second) << e.name;
                }
            }
        }
    }
}

// Names the feature catalogue looks up, with the alternatives camsim leaves out.
TEST(CamsimDescription, CatalogueNamesArePresent)
{
    // Each case names a group for the trace, the nodes that must be present and the alternatives
    // that must be absent.
    struct Case {
        const char* block;
        std::vector<const char*> present, absent;
    };
    const Case cases[] = {
        {"one", {"GevSCFTD", "DeviceScanType"}, {}},
        {"two",
         {"Width", "Height", "UserSetLoad", "ScalingHorizontal", "ScalingVertical", "ReverseX", "ReverseY",
          "UserSetSelector", "UserSetSave", "UserSetDefaultSelector", "Gain", "BlackLevelRaw", "ExposureTime",
          "ExposureTimePart1", "ExposureTimePart2", "ExposureTimePart3", "ExposureDelaySecondExposure",
          "ExposureDelayThirdExposure", "ExposureMode", "ExposureAuto", "ExposureAutoTimeAbsMin",
          "ExposureAutoTimeAbsMax", "GainAuto", "GainAutoFactorMin", "GainAutoFactorMax", "GainAutoBalance",
          "GainSelector", "WhiteBalance", "AcquisitionFrameRate", "SensorDigitizationTaps", "BrightnessCorrection",
          "PixelFormat", "BinningHorizontal", "BinningVertical", "DecimationHorizontal", "DecimationVertical",
          "HqMode", "TripleExposureMode"},
         {"GainFactor", "ExposureTimeAbs", "Formats"}},
        {"every node the feature list asks for (one of each pair)",
         {
          "AcquisitionAbort", "AcquisitionFrameRate", "AcquisitionPause", "AcquisitionResume", "AcquisitionStart", "AcquisitionStop",
          "ActionCommandAckIPAddress", "ActionCommandAckTimeout", "ActionCommandRetrys", "AmplitudeThreshold", "BlackLevelRaw", "BrightnessCorrection",
          "CounterDuration", "CounterEventActivation", "CounterEventSource", "CounterReset", "CounterResetActivation", "CounterResetSource",
          "CounterSelector", "CounterStatus", "CounterValue", "CounterValueAtReset", "DefectPixelCorrection", "DefectPixelListEntryActive",
          "DeviceClockFrequency", "DeviceClockSelector", "DeviceScanType", "DeviceTemperature", "DeviceTemperatureSelector", "EventNotification",
          "EventSelector", "ExposureAuto", "ExposureAutoTimeAbsMax", "ExposureAutoTimeAbsMin", "ExposureDelaySecondExposure", "ExposureDelayThirdExposure",
          "ExposureMode", "ExposureTime", "ExposureTimePart1", "ExposureTimePart2", "ExposureTimePart3", "FilterSelector",
          "Filterenable", "Flash", "FlashPolarity", "FrameCounter", "Gain", "GainA",
          "GainAuto", "GainAutoBalance", "GainAutoFactorMax", "GainAutoFactorMin", "GainB", "GainL",
          "GainSelector", "Gamma", "GateControl", "GevSCFTD", "HDREnable", "HDRIndex",
          "HDRPotential", "Height", "KuSequencerEnable", "KuSequencerExposure", "KuSequencerGain", "KuSequencerIO",
          "KuSequencerLoops", "KuSequencerPWMDutycycle", "KuSequencerRunOnce", "KuSequencerSetSelector", "KuSequencerStart", "LUTEnable",
          "LUTSelector", "LUTValue", "LineActivation", "LineDebouncerHighTimeAbs", "LineDebouncerLowTimeAbs", "LineDelay",
          "LineDelayClockrateDivider", "LineDelayTimebase", "LineInverter", "LineMode", "LinePotential", "LineSelector",
          "LineSource", "LineStatus", "LineStatusAll", "ModulationFrequency", "OffsetA", "OffsetB",
          "OffsetL", "OverheatTemperature", "PWMDutycycle", "PWMEnable", "PWMFrequency", "PWMOverpowerThreshold",
          "PWMSelector", "PayloadSize", "PixelFormat", "PulseDelay", "PulseDelayClockrateDivider", "PulseDelayTimebase",
          "PulseWidth", "PulseWidthClockrateDivider", "PulseWidthTimebase", "ReTriggerTime", "ReTriggerTimeClockrateDivider", "ReTriggerTimeTimebase",
          "ReadOutTime", "ReadoutMode", "ReverseX", "ReverseY", "ScalingHorizontal", "ScalingVertical",
          "SensorDigitizationTaps", "TDActionCommandSelector", "TDDeviceKey", "TDGroupKey", "TestImageSelector", "TimerDelay",
          "TimerDuration", "TimerSelector", "TimerTriggerActivation", "TimerTriggerSource", "TrackAndTraceReset", "TriggerActivation",
          "TriggerDelay", "TriggerDeviceConfigMode", "TriggerMode", "TriggerSoftware", "TriggerSource", "UserOutputSelector",
          "UserOutputValue", "UserOutputValueAll", "UserSetDefaultSelector", "UserSetLoad", "UserSetSave", "UserSetSelector",
          "WhiteBalance", "Width"},
         {"TriggerDelayAbs", "GainFactor", "ExposureTimeAbs", "HDRPotentialAbs", "CurrentTemperature"}},
        {"translation", {"BlackLevelSelector", "DeviceSensorType", "AcquisitionFrameRateEnable", "LUTIndex"}, {}},
        {"values", {"TDGroupMask"}, {}},
    };
    // Default options, so the formats option is off and Formats must be absent, as the second case
    // requires.
    Parsed p;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        for (const char* n : c.present) EXPECT_NE(p.user(n), nullptr) << n;
        for (const char* n : c.absent) EXPECT_EQ(p.user(n), nullptr) << n;
    }
}

TEST(CamsimDescription, StartValuesAndEntries)
{
    Parsed p;
    EXPECT_EQ(p.symbolic("DeviceScanType"), "Areascan");
    EXPECT_EQ(p.entries("DeviceScanType"), (std::vector<std::string>{"Areascan", "LineScan"}));
    long v = -1;
    ASSERT_NE(p.user("GevSCFTD"), nullptr);
    // A null return means success, here and in every getter and setter the tests call.
    EXPECT_EQ(p.user("GevSCFTD")->getValueInt(&v), nullptr);
    EXPECT_EQ(v, 0);

    EXPECT_EQ(p.entries("HqMode"), (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(p.symbolic("HqMode"), "Off");
    EXPECT_EQ(p.symbolic("TripleExposureMode"), "Off");
    EXPECT_EQ(p.entries("GainSelector"), (std::vector<std::string>{"All", "Red", "Green", "Blue"}));
    EXPECT_EQ(p.entries("UserSetSelector"), (std::vector<std::string>{"Default", "UserSet1", "UserSet2", "UserSet3"}));
    GenicamNodeMap* gains = nullptr;
    // Walks GainSelector's entries looking for the one named Blue. If no entry reads as Blue, the
    // flag stays false and the expectation fails.
    ASSERT_EQ(p.user("GainSelector")->getEnumNodeMap(&gains), nullptr);
    bool blueAvailable = false;
    for (auto& e : *gains) {
        std::string s;
        if (e.second.second->getValueString(&s) == nullptr && s == "Blue") e.second.second->getAvailable(&blueAvailable);
    }
    EXPECT_TRUE(blueAvailable);
    double exposure = 0, exposureMin = 0, exposureMax = 0;
    ASSERT_EQ(p.user("ExposureTime")->getValueDouble(&exposure), nullptr);
    p.user("ExposureTime")->getMinDouble(&exposureMin);
    p.user("ExposureTime")->getMaxDouble(&exposureMax);
    // Exact comparisons: these are start value and limits taken without arithmetic, so no
    // tolerance is needed.
    EXPECT_EQ(exposure, 10000.0);
    EXPECT_EQ(exposureMin, 10.0);
    EXPECT_EQ(exposureMax, 1000000.0);

    // The synthesised format list: binning and decimation up to 2 at a current
    // 1, both HQ variants and triple exposure give 16 formats of a 4096 x 4096 sensor.
    auto intOf = [&](const char* name, bool maximum) {
        long x = -1;
        CGenicamNode* n = p.user(name);
        EXPECT_NE(n, nullptr) << name;
        if (n) {
            EXPECT_EQ(maximum ? n->getMaxInt(&x) : n->getValueInt(&x), nullptr) << name;
        }
        return x;
    };
    const long bh = intOf("BinningHorizontal", true), bv = intOf("BinningVertical", true);
    const long dh = intOf("DecimationHorizontal", true), dv = intOf("DecimationVertical", true);
    // Both values are positive integers here, so a product of 1 means both the binning and the
    // decimation are currently 1.
    EXPECT_EQ(intOf("BinningHorizontal", false) * intOf("DecimationHorizontal", false), 1);
    EXPECT_EQ(intOf("BinningVertical", false) * intOf("DecimationVertical", false), 1);
    // With every maximum at 2 this reads 2*4 + 2*3 + 2 = 8 + 6 + 2 = 16, the count given in the
    // comment above.
    EXPECT_EQ(2 * (bh * bv) + 2 * (dh * dv - 1) + 2, 16);
    EXPECT_EQ(intOf("Width", true), 4096);
    EXPECT_EQ(intOf("Height", true), 4096);

    // Enumerations the translation maps by entry name: how many entries, which is current.
    struct Enum { const char* name; size_t entries; const char* current; };
    // Each row gives an enumeration, its entry count and its current entry name. Names are spelled
    // exactly as the description gives them.
    const Enum enums[] = {
        {"TriggerMode", 2, "Off"},          {"TriggerSource", 7, "Software"},
        {"TriggerActivation", 5, "RisingEdge"}, {"LineSelector", 4, "Line0"},
        {"LineSource", 37, "Off"},          {"TestImageSelector", 6, "Off"},
        {"EventSelector", 70, "ExposureStart"}, {"EventNotification", 3, "Off"},
        {"TimerSelector", 4, "Timer1"},     {"CounterSelector", 4, "Counter1"},
        {"ModulationFrequency", 6, "Frequncy1"}, {"DeviceTemperatureSelector", 3, "Sensor0"},
        {"DeviceSensorType", 2, "CMOS"},    {"BlackLevelSelector", 4, "All"},
    };
    for (const Enum& e : enums) {
        SCOPED_TRACE(e.name);
        // entries() drops entries whose name cannot be read, so a count mismatch can also mean an
        // unreadable entry.
        EXPECT_EQ(p.entries(e.name).size(), e.entries);
        EXPECT_EQ(p.symbolic(e.name), e.current);
    }
}

// Turns the formats option on, which the Formats node needs. The default Parsed leaves it out.
TEST(CamsimDescription, FormatsCarryDescriptorsInNameAndValueOrder)
{
    camsim::description::Options o;
    o.formats = true;
    Parsed p(o);
    GenicamNodeMap* formats = nullptr;
    ASSERT_NE(p.user("Formats"), nullptr);
    ASSERT_EQ(p.user("Formats")->getEnumNodeMap(&formats), nullptr);
    // Stops the test if the count is not 10, before the loop compares values against positions.
    ASSERT_EQ(formats->size(), 10u);
    long position = 0, lastOrdinal = -1;
    // The map iterates in ascending name order. Values counting 0, 1, 2… in that order, together
    // with rising ordinals, show that name order, value order and description order all agree.
    for (auto& [name, entry] : *formats) {   // ascending entry name
        SCOPED_TRACE(name);
        long value = -1;
        std::string descriptor;
        EXPECT_EQ(entry.second->getValueInt(&value), nullptr);
        entry.second->getDescription(&descriptor);
        EXPECT_EQ(value, position++);
        EXPECT_GT(entry.first, lastOrdinal);     // and description order
        lastOrdinal = entry.first;
        // rfind with a start position of 0 matches only at the front, so this checks that the
        // descriptor starts with realName=.
        EXPECT_EQ(descriptor.rfind("realName=", 0), 0u) << descriptor;
        EXPECT_EQ(descriptor.back(), ';');
    }
}

}  // namespace

// --no-gev-nodes: the host finds no Gev* node and works on the bootstrap
// registers; the time-stamp nodes are there otherwise.
TEST(CamsimDescription, GevNodesCanBeLeftOut)
{
    camsim::description::Options without;
    without.gevNodes = false;
    // With the Gev nodes turned off, no node in the full map, defined or only referenced, may have
    // a name starting with Gev.
    Parsed p(without);
    ASSERT_FALSE(p.parser->fullNodemap.empty());
    for (const auto& e : p.parser->fullNodemap) EXPECT_NE(e.first.rfind("Gev", 0), 0u) << e.first;
    // Default options keep the Gev nodes. The same check lists two non-Gev action nodes that must
    // also be there.
    Parsed all;
    for (const char* name : {"GevTimestampControlLatch", "GevTimestampControlReset", "GevTimestampValue",
                             "GevHeartbeatTimeout", "GevSCPD", "ActionSelector", "ActionCommandAckIPSelector"})
        EXPECT_TRUE(all.parser->userNodemap.count(name)) << name;
}

// The region stays on the sensor: a size reaches up to what its offset leaves
// of the sensor, an offset up to what its size leaves, on the region's grid.
// Each row moves the size to its minimum, writes the offset, then the size's
// maximum, and reads what is left for the offset.
TEST(CamsimDescription, RegionLimitsFollowTheOtherAxisValue)
{
    struct Axis { const char *offset, *size; long sensorRegister; };
    // These are the same sensor-size registers that Parsed sets to 4096. Each case overwrites one
    // of them for its axis.
    const Axis axes[] = {{"OffsetX", "Width", 0x1002C}, {"OffsetY", "Height", 0x10030}};
    struct Case {
        const char* name;
        unsigned step;
        uint32_t sensor;
        long offset, sizeMax, offsetMax;   // offsetMax: after the size is at sizeMax
    };
    // Each row gives the grid step, the sensor size, the offset to write, the size maximum that
    // offset leaves, and the offset maximum once the size sits at that maximum.
    const Case cases[] = {
        {"whole sensor", 1, 4096, 0, 4096, 0},
        {"offset 32", 1, 4096, 32, 4064, 32},
        {"last 16 lines", 1, 4096, 4080, 16, 4080},
        {"grid of 8, offset 32", 8, 4096, 32, 4064, 32},
        {"grid of 8, offset 4080", 8, 4096, 4080, 16, 4080},
        // 4100 is off the grid of sizes 16 + 8k: the maximum is the grid value below it.
        {"grid of 8, sensor 4100", 8, 4100, 0, 4096, 0},
    };
    for (const Case& c : cases) {
        for (const Axis& a : axes) {
            SCOPED_TRACE(std::string(c.name) + ", " + a.size);
            camsim::description::Options o;
            o.regionStep = c.step;
            Parsed p(o);
            const uint32_t s = c.sensor;
            // Replaces the 4096 the constructor wrote for this axis with the case's sensor size,
            // big-endian as before.
            p.port.poke(a.sensorRegister, {uint8_t(s >> 24), uint8_t(s >> 16), uint8_t(s >> 8), uint8_t(s)});
            CGenicamNode* offset = p.user(a.offset);
            CGenicamNode* size = p.user(a.size);
            ASSERT_TRUE(offset && size);
            // Setting the size to its smallest value first leaves the offset the most room, so its
            // maximum depends only on the sensor and the grid.
            ASSERT_EQ(size->setValueInt(16), nullptr);
            long max = -1;
            ASSERT_EQ(offset->getMaxInt(&max), nullptr);
            // 4096 - 16 in every row; on a 4100 sensor the grid of 8 stops at 4080 too.
            EXPECT_EQ(max, 4080);
            // For example, in the "offset 32" case, an offset of 32 on a 4096 sensor leaves 4096 -
            // 32 = 4064 for the size.
            ASSERT_EQ(offset->setValueInt(c.offset), nullptr);
            ASSERT_EQ(size->getMaxInt(&max), nullptr);
            EXPECT_EQ(max, c.sizeMax);
            EXPECT_EQ(size->setValueInt(max), nullptr);
            // One grid step beyond the maximum must be refused: for example, 4064 + 1 with step 1,
            // or 4064 + 8 with step 8.
            EXPECT_NE(size->setValueInt(max + long(c.step)), nullptr) << "a size past what the offset leaves";
            ASSERT_EQ(offset->getMaxInt(&max), nullptr);
            // With the size at its maximum, the offset can go no further than what it was set to:
            // 32 when the size is 4064, and 4080 when the size is 16.
            EXPECT_EQ(max, c.offsetMax);
        }
    }
}
