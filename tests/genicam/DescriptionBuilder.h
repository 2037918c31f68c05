// Builds a GenICam description with one node per behaviour a test needs,
// each feature over a register of its own in an in-memory port (FakePort):
//
//   DescriptionBuilder d;
//   d.integer("Gain", {0, 100, 2}).value(10);
//   d.enumeration("Mode", {{"Off", 0}, {"On", 1}});   // entry nodes Mode_Off, Mode_On
//   d.listed("Missing");                      // in the root category, never defined
//   d.boolean("Chunk").locked(true);          // pIsLocked on a flag register
//   auto map = d.parse();                     // parser and port together
//   map.port.failReadAt(d.address("Gain"));   // its reads fail from now on
//   map.poke32(d.flag("Chunk", Flag::kLocked), 0);   // unlock it
//
// Registers are big-endian, 4 bytes (8 for Float and 64-bit Integer), handed
// out from 0x1000 in the order the nodes are added.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ethcam/genicam/GenICamXmlParser.h"
#include "tests/genicam/FakePort.h"

namespace gentest {

enum class Flag { kImplemented, kAvailable, kLocked };

struct IntRange {
  long min = 0;
  long max = 0x7FFFFFFF;
  long inc = 1;
  bool hasMin = true, hasMax = true, hasInc = true;
};

struct FloatRange {
  double min = 0.0;
  double max = 1000.0;
  bool hasMin = true, hasMax = true;
};

// An enumeration entry: the node map names the entry node <enum>_<symbolic>
// and reads its symbolic from the EnumEntry element's name.
struct Entry {
  std::string symbolic;
  long value;
};

// A parsed description over its port.
struct NodeMap {
  FakePort port;
  std::unique_ptr<CGenICamParser> parser;

  CGenicamNode* user(const std::string& name) {
    auto it = parser->userNodemap.find(name);
    return it == parser->userNodemap.end() ? nullptr : it->second.second;
  }
  void poke32(uint32_t address, uint32_t v) {
    port.poke(address, {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                        static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
  }
  uint32_t peek32(uint32_t address) const {
    auto b = port.peek(address, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  }
  void poke64(uint32_t address, uint64_t v) {
    poke32(address, static_cast<uint32_t>(v >> 32));
    poke32(address + 4, static_cast<uint32_t>(v));
  }
  uint64_t peek64(uint32_t address) const { return (uint64_t(peek32(address)) << 32) | peek32(address + 4); }
  void pokeDouble(uint32_t address, double v) {
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    poke64(address, bits);
  }
  double peekDouble(uint32_t address) const {
    uint64_t bits = peek64(address);
    double v = 0;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

class DescriptionBuilder {
 public:
  // The node last added, for its flags and initial value.
  class Node {
   public:
    Node(DescriptionBuilder& b, std::string name) : mB(b), mName(std::move(name)) {}
    // A pIsImplemented / pIsAvailable / pIsLocked link to a flag register
    // holding `on`.
    Node& implemented(bool on) { return mB.addFlag(mName, Flag::kImplemented, on), *this; }
    Node& available(bool on) { return mB.addFlag(mName, Flag::kAvailable, on), *this; }
    Node& locked(bool on) { return mB.addFlag(mName, Flag::kLocked, on), *this; }
    // Initial register content.
    Node& value(int64_t v) { return mB.mInitial[mB.address(mName)] = {false, v, 0.0}, *this; }
    Node& valueDouble(double v) { return mB.mInitial[mB.address(mName)] = {true, 0, v}, *this; }

   private:
    DescriptionBuilder& mB;
    std::string mName;
  };

  // Integer over an IntReg; 8-byte register when `wide`.
  Node integer(const std::string& name, IntRange r = IntRange(), bool wide = false) {
    const uint32_t a = allocate(name, wide ? 8 : 4);
    std::string body = "<Integer Name=\"" + name + "\">" + flagLinks(name) + "<pValue>" + name + "Reg</pValue>";
    if (r.hasMin) body += "<Min>" + std::to_string(r.min) + "</Min>";
    if (r.hasMax) body += "<Max>" + std::to_string(r.max) + "</Max>";
    if (r.hasInc) body += "<Inc>" + std::to_string(r.inc) + "</Inc>";
    body += "</Integer>\n" + intReg(name + "Reg", a, wide ? 8 : 4, "Signed");
    return add(name, body);
  }
  // Float over a FloatReg of 8 bytes.
  Node floating(const std::string& name, FloatRange r = FloatRange()) {
    const uint32_t a = allocate(name, 8);
    std::string body = "<Float Name=\"" + name + "\">" + flagLinks(name) + "<pValue>" + name + "Reg</pValue>";
    if (r.hasMin) body += "<Min>" + number(r.min) + "</Min>";
    if (r.hasMax) body += "<Max>" + number(r.max) + "</Max>";
    body += "</Float>\n<FloatReg Name=\"" + name + "Reg\"><Address>" + hex(a) +
            "</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
            "<Endianess>BigEndian</Endianess></FloatReg>\n";
    return add(name, body);
  }
  // Boolean with OnValue 1 and OffValue 0.
  Node boolean(const std::string& name) {
    const uint32_t a = allocate(name, 4);
    return add(name, "<Boolean Name=\"" + name + "\">" + flagLinks(name) + "<pValue>" + name +
                         "Reg</pValue><OnValue>1</OnValue><OffValue>0</OffValue></Boolean>\n" +
                         intReg(name + "Reg", a, 4, "Unsigned"));
  }
  // Command writing 1 to its register.
  Node command(const std::string& name) {
    const uint32_t a = allocate(name, 4);
    return add(name, "<Command Name=\"" + name + "\">" + flagLinks(name) + "<pValue>" + name +
                         "Reg</pValue><CommandValue>1</CommandValue></Command>\n" +
                         intReg(name + "Reg", a, 4, "Unsigned"));
  }
  // Enumeration with its entries (entry nodes <name>_<symbolic>).
  Node enumeration(const std::string& name, const std::vector<Entry>& entries) {
    const uint32_t a = allocate(name, 4);
    std::string body = "<Enumeration Name=\"" + name + "\">" + flagLinks(name);
    for (const Entry& e : entries)
      body += "<EnumEntry Name=\"" + e.symbolic + "\"><Value>" + std::to_string(e.value) + "</Value></EnumEntry>";
    body += "<pValue>" + name + "Reg</pValue></Enumeration>\n" + intReg(name + "Reg", a, 4, "Unsigned");
    return add(name, body);
  }
  // Enumeration whose entries carry a Description each (entries in the
  // order given, insertion index 0, 1, ...).
  Node describedEnumeration(const std::string& name, const std::vector<Entry>& entries,
                            const std::vector<std::string>& descriptions) {
    const uint32_t a = allocate(name, 4);
    std::string body = "<Enumeration Name=\"" + name + "\">" + flagLinks(name);
    for (size_t i = 0; i < entries.size(); ++i)
      body += "<EnumEntry Name=\"" + entries[i].symbolic + "\"><Description>" +
              (i < descriptions.size() ? descriptions[i] : std::string()) + "</Description><Value>" +
              std::to_string(entries[i].value) + "</Value></EnumEntry>";
    body += "<pValue>" + name + "Reg</pValue></Enumeration>\n" + intReg(name + "Reg", a, 4, "Unsigned");
    return add(name, body);
  }
  // A node written by hand, listed in the root category: `bytes` of
  // registers are set aside for it at address(name), and `body` makes its
  // XML from that address (a register with a pAddress, a SwissKnife ...).
  template <typename Body>
  Node custom(const std::string& name, uint32_t bytes, Body body) {
    const uint32_t a = allocate(name, bytes);
    return add(name, body(a));
  }
  // String register of `length` bytes.
  Node string(const std::string& name, int length = 32) {
    const uint32_t a = allocate(name, static_cast<uint32_t>(length));
    return add(name, "<StringReg Name=\"" + name + "\">" + flagLinks(name) + "<Address>" + hex(a) +
                         "</Address><Length>" + std::to_string(length) +
                         "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>\n");
  }
  // A name the root category lists and the description never defines.
  void listed(const std::string& name) { mRoot.push_back(name); }

  // The register of a feature, and of one of its flags.
  uint32_t address(const std::string& name) const { return mAddress.at(name); }
  uint32_t flag(const std::string& name, Flag f) const { return mAddress.at(flagName(name, f)); }

  std::string xml() const {
    std::string root = "<Category Name=\"Root\">";
    for (const std::string& n : mRoot) root += "<pFeature>" + n + "</pFeature>";
    root += "</Category>\n";
    std::string flags;
    for (const auto& f : mFlagBodies) flags += f;
    // The flag links went in before their placeholders; drop the placeholders.
    std::string body = mBody;
    for (size_t at = body.find("@@"); at != std::string::npos; at = body.find("@@")) {
      const size_t end = body.find("@@", at + 2);
      body.erase(at, end == std::string::npos ? std::string::npos : end + 2 - at);
    }
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"Built\" VendorName=\"Korva\">\n" +
           root + "<Port Name=\"Device\"/>\n" + body + flags + "</RegisterDescription>\n";
  }

  // Writes the initial register contents into a port.
  void fill(NodeMap& m) const {
    for (const auto& i : mInitial) {
      if (i.second.isDouble)
        m.pokeDouble(i.first, i.second.d);
      else if (mWidth.at(i.first) == 8)
        m.poke64(i.first, static_cast<uint64_t>(i.second.i));
      else
        m.poke32(i.first, static_cast<uint32_t>(i.second.i));
    }
  }
  std::unique_ptr<NodeMap> parse() const {
    std::unique_ptr<NodeMap> m(new NodeMap);
    fill(*m);
    m->parser.reset(new CGenICamParser(xml(), &m->port));
    return m;
  }

 private:
  struct Initial {
    bool isDouble;
    int64_t i;
    double d;
  };

  static std::string hex(uint32_t a) {
    char t[16];
    std::snprintf(t, sizeof t, "0x%X", a);
    return t;
  }
  static std::string number(double v) {
    char t[40];
    std::snprintf(t, sizeof t, "%.17g", v);
    return t;
  }
  static std::string intReg(const std::string& name, uint32_t a, int length, const char* sign) {
    return "<IntReg Name=\"" + name + "\"><Address>" + hex(a) + "</Address><Length>" + std::to_string(length) +
           "</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>" + sign +
           "</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
  }
  static std::string flagName(const std::string& name, Flag f) {
    return name + (f == Flag::kImplemented ? "IsImplemented" : f == Flag::kAvailable ? "IsAvailable" : "IsLocked");
  }
  // Placeholder replaced by the links once the flags are known.
  static std::string flagLinks(const std::string& name) { return "@@" + name + "@@"; }

  uint32_t allocate(const std::string& name, uint32_t bytes) {
    const uint32_t a = mNext;
    mNext += (bytes + 7) & ~7u;
    mAddress[name] = a;
    mWidth[a] = bytes;
    return a;
  }
  Node add(const std::string& name, const std::string& body) {
    mRoot.push_back(name);
    mBody += body;
    return Node(*this, name);
  }
  void addFlag(const std::string& name, Flag f, bool on) {
    const std::string flag = flagName(name, f);
    const uint32_t a = allocate(flag, 4);
    mInitial[a] = {false, on ? 1 : 0, 0.0};
    mFlagBodies.push_back("<Integer Name=\"" + flag + "\"><pValue>" + flag + "Reg</pValue></Integer>\n" +
                          intReg(flag + "Reg", a, 4, "Unsigned"));
    const char* tag = f == Flag::kImplemented ? "pIsImplemented" : f == Flag::kAvailable ? "pIsAvailable" : "pIsLocked";
    const std::string marker = flagLinks(name);
    const size_t at = mBody.find(marker);
    if (at != std::string::npos) mBody.insert(at, std::string("<") + tag + ">" + flag + "</" + tag + ">");
  }

  std::vector<std::string> mRoot;
  std::string mBody;
  std::vector<std::string> mFlagBodies;
  std::map<std::string, uint32_t> mAddress;
  std::map<uint32_t, uint32_t> mWidth;
  std::map<uint32_t, Initial> mInitial;
  uint32_t mNext = 0x1000;
};

}  // namespace gentest
