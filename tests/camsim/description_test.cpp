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
    FakePort port{0x12000};
    std::unique_ptr<CGenICamParser> parser;
    explicit Parsed(const camsim::description::Options& options = {})
    {
        for (const Row& r : camsim::description::allRows()) {
            if (r.address < 0x10100 || r.address >= 0x12000) continue;
            const uint32_t v = camsim::description::startBits(r);
            port.poke(r.address, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        }
        // What the device sets from its options: the full frame is 4096 x 4096.
        port.poke(0x1002C, {0, 0, 0x10, 0});
        port.poke(0x10030, {0, 0, 0x10, 0});
        parser.reset(new CGenICamParser(camsim::genicamXml(options), &port));
    }
    CGenicamNode* user(const std::string& name)
    {
        auto it = parser->userNodemap.find(name);
        return it == parser->userNodemap.end() ? nullptr : it->second.second;
    }
    std::string symbolic(const std::string& name)
    {
        std::string s = "(unread)";
        CGenicamNode* n = user(name);
        if (n) n->getValueString(&s);
        return s;
    }
    std::vector<std::string> entries(const std::string& name)
    {
        std::vector<std::string> out;
        GenicamNodeMap* map = nullptr;
        CGenicamNode* n = user(name);
        if (!n || n->getEnumNodeMap(&map) != nullptr || !map) return out;
        std::map<long, std::string> ordered;   // description order
        for (auto& e : *map) {
            std::string s;
            if (e.second.second && e.second.second->getValueString(&s) == nullptr) ordered[e.second.first] = s;
        }
        for (auto& [k, s] : ordered) out.push_back(s);
        return out;
    }
};

bool served(const Row& r, const camsim::description::Options& o)
{
    return r.option.empty() || (r.option == "formats" && o.formats);
}

TEST(CamsimDescription, EveryNameResolvesAndEveryRowIsReachableFromRoot)
{
    for (bool formats : {false, true}) {
        SCOPED_TRACE(formats ? "with Formats" : "plain");
        camsim::description::Options o;
        o.formats = formats;
        Parsed p(o);
        ASSERT_FALSE(p.parser->userNodemap.empty());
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
        EXPECT_TRUE(p.port.traces.empty()) << p.port.traces.front().text;
    }
}

TEST(CamsimDescription, RowsKeepToTheirBlocksAndRegisters)
{
    std::set<std::string> names;
    std::map<uint32_t, std::string> registers;
    for (const auto& block : camsim::description::blocks()) {
        for (const Row& r : block.rows()) {
            SCOPED_TRACE(std::string(block.name) + ": " + r.name);
            EXPECT_TRUE(names.insert(r.name).second) << "name given twice";
            EXPECT_FALSE(r.category.empty());
            if (block.first == 0) continue;   // base rows: registers with their own behaviour
            EXPECT_GE(r.address, block.first);
            EXPECT_LE(r.address + r.length - 1, block.last);
            EXPECT_EQ(r.address % 4, 0u);
            EXPECT_EQ(r.length, 4u);
            EXPECT_TRUE(registers.emplace(r.address, r.name).second) << "register shared with " << registers[r.address];
            EXPECT_TRUE(camsim::description::accepts(r, camsim::description::startBits(r))) << "start value refused";
            if (!r.selector.empty()) {
                const Row* s = camsim::description::findRow(r.selector);
                ASSERT_NE(s, nullptr) << "selector " << r.selector;
                EXPECT_TRUE(s->kind == Kind::Enumeration || s->kind == Kind::Integer);
                EXPECT_GE(s->address, 0x10100u) << "a selector the device switches generically";
            }
            if (r.kind == Kind::Enumeration) {
                std::set<std::string> entryNames;
                std::set<int64_t> values;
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
    struct Case {
        const char* block;
        std::vector<const char*> present, absent;
    };
    const Case cases[] = {
        {"one", {"GevSCFTD", "DeviceScanType"}, {}},
    };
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
    EXPECT_EQ(p.user("GevSCFTD")->getValueInt(&v), nullptr);
    EXPECT_EQ(v, 0);
}

}  // namespace
