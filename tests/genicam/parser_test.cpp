// Description parser and node maps: one small description per rule.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ethcam/genicam/GenICamXmlParser.h"
#include "tests/genicam/FakePort.h"

namespace {

// A usable description: Root (with the given features) first, the port
// "Device", then the body.
std::string describe(const std::string& rootFeatures, const std::string& body) {
  // Builds the layout the parser accepts: the Root category first, then the port Device. The rows
  // of UnusableDescriptionsLeaveEmptyMaps break each of these rules.
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"Test\" VendorName=\"Korva\">\n"
         "<Category Name=\"Root\">" +
         rootFeatures +
         "</Category>\n"
         "<Port Name=\"Device\"/>\n" +
         body + "\n</RegisterDescription>\n";
}

// Turns names into pFeature elements for Root's feature list.
std::string features(std::initializer_list<const char*> names) {
  std::string s;
  for (const char* n : names) s += std::string("<pFeature>") + n + "</pFeature>";
  return s;
}

// Holds a FakePort and a parser reading one text through it. port is declared first, so it is
// built before the parser and destroyed after it. full and user return the node of a map entry, or
// null when the name is absent or the entry holds no node.
struct Parsed {
  FakePort port;
  std::unique_ptr<CGenICamParser> parser;
  explicit Parsed(const std::string& text) : parser(new CGenICamParser(text, &port)) {}
  CGenicamNode* full(const std::string& name) {
    auto it = parser->fullNodemap.find(name);
    return it == parser->fullNodemap.end() ? nullptr : it->second.second;
  }
  CGenicamNode* user(const std::string& name) {
    auto it = parser->userNodemap.find(name);
    return it == parser->userNodemap.end() ? nullptr : it->second.second;
  }
};

// Each text lacks something the parser needs: well-formed XML, a RegisterDescription root, Root
// first, Port right after it, a port node, or any content. In each case both maps stay empty
// rather than partly filled.
TEST(Parser, UnusableDescriptionsLeaveEmptyMaps) {
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"empty", ""},
      {"not XML", "hello"},
      {"not well-formed", "<RegisterDescription><Category Name=\"Root\"></RegisterDescription>"},
      {"wrong root element", "<Description><Category Name=\"Root\"/><Port Name=\"Device\"/></Description>"},
      {"Port before Root",
       "<RegisterDescription><Port Name=\"Device\"/><Category Name=\"Root\"/></RegisterDescription>"},
      {"first category not Root",
       "<RegisterDescription><Category Name=\"Main\"/><Port Name=\"Device\"/></RegisterDescription>"},
      {"no port node", "<RegisterDescription><Category Name=\"Root\"><pFeature>W</pFeature></Category>"
                       "<Integer Name=\"W\"><Value>1</Value></Integer></RegisterDescription>"},
      {"unterminated StructReg", describe("", "<StructReg Comment=\"x\"><Address>0</Address>")},
      {"empty root element", "<RegisterDescription/>"},
  };
  for (const Row& r : rows) {
    Parsed p(r.text);
    EXPECT_TRUE(p.parser->fullNodemap.empty()) << r.name;
    EXPECT_TRUE(p.parser->userNodemap.empty()) << r.name;
  }
}

// Group tags are turned into comments before parsing. So W reads the same inside a Group as
// outside, and no node named Group appears.
TEST(Parser, GroupsBecomeComments) {
  const std::string inner = "<Integer Name=\"W\"><Value>5</Value></Integer>";
  Parsed grouped(describe(features({"W"}), "<Group Comment=\"a\">" + inner + "</Group>"));
  Parsed plain(describe(features({"W"}), inner));
  for (Parsed* p : {&grouped, &plain}) {
    ASSERT_NE(p->user("W"), nullptr);
    EXPECT_EQ(p->user("W")->mCurInt, 5);
    EXPECT_EQ(p->full("Group"), nullptr);
  }
}

// Each StructEntry with Bit or LSB/MSB becomes a MaskedIntReg carrying the StructReg's Address,
// Length and pPort; Bit n gives LSB = MSB = n. An entry without bits gives no node. The StructReg
// itself, which has a Comment instead of a Name, gives none either.
TEST(Parser, StructRegExpansion) {
  Parsed p(describe("",
                    "<StructReg Comment=\"S\">"
                    "<Address>0x1000</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
                    "<StructEntry Name=\"A\"><ToolTip>dropped</ToolTip><Bit>2</Bit></StructEntry>"
                    "<StructEntry Name=\"B\"><LSB>4</LSB><MSB>7</MSB></StructEntry>"
                    "<StructEntry Name=\"C\"><Bit>9</Bit></StructEntry>"
                    "<StructEntry Name=\"NoBits\"><ToolTip>x</ToolTip></StructEntry>"
                    "</StructReg>"));
  struct Row {
    const char* name;
    long lsb, msb;
  };
  const Row rows[] = {{"A", 2, 2}, {"B", 4, 7}, {"C", 9, 9}};
  for (const Row& r : rows) {
    CGenicamNode* n = p.full(r.name);
    ASSERT_NE(n, nullptr) << r.name;
    EXPECT_EQ(n->mNodeType, "MaskedIntReg") << r.name;
    EXPECT_EQ(n->mLSB, r.lsb) << r.name;
    EXPECT_EQ(n->mMSB, r.msb) << r.name;
    EXPECT_EQ(n->mAddress, 0x1000) << r.name;
    EXPECT_EQ(n->mLength, 4) << r.name;
    EXPECT_EQ(n->mPortNode.first, "Device") << r.name;
    // The tooltip comes out as the entry's name; A's own ToolTip is not kept.
    EXPECT_EQ(n->mToolTip, r.name) << r.name;
  }
  EXPECT_EQ(p.full("S"), nullptr);
  EXPECT_EQ(p.full("NoBits"), nullptr);
  // The fields read from the register.
  p.port.poke(0x1000, {0xF4, 0, 0, 0});
  long v = 0;
  ASSERT_EQ(p.full("B")->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 15);
}

// Tags of the text pass that a faulty description leaves open, or places
// where an entry cannot stand, are passed over without reading past the
// text or copying the rest of it again for every entry.
TEST(Parser, TextPassOnBrokenTags) {
  // 100 entries sit before a 100000-byte tail. Output under twice the input size shows the tail is
  // not copied once per entry.
  const std::string tail(100000, ' ');
  std::string entries;
  for (int i = 0; i < 100; ++i)
    entries += "<StructEntry Name=\"E" + std::to_string(i) + "\"><Bit>0</Bit></StructEntry>";
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"Group start tag without end", describe("", "<Integer Name=\"W\"/>") + "<Group"},
      {"Group end tag without end", describe("", "<Integer Name=\"W\"/>") + "</Group"},
      {"entry inside the StructReg start tag",
       describe("", "<StructReg<StructEntry Name=\"A\"><Bit>0</Bit></StructEntry>" + entries + "</StructReg>") +
           "<!--" + tail + "-->"},
      {"StructReg start tag without end", describe("", "<StructReg") + tail},
  };
  for (const Row& r : rows) {
    Parsed p(r.text);
    // xmlText holds the text after the pass, so its size measures what the pass produced.
    EXPECT_LT(p.parser->xmlText.size(), 2 * r.text.size()) << r.name;
  }
}

// The text pass rewrites a large description in one sweep per pass, not
// one insertion per tag.
// A large description: every Group and StructReg is rewritten (the pass works
// in single sweeps, so this stays fast; its cost is measured in bench/genicam).
TEST(Parser, TextPassRewritesEveryGroupAndStructReg) {
  // There are n Groups and n StructRegs. Every Group start and end tag must be wrapped in a
  // comment, and every StructEntry must become a MaskedIntReg, with no StructReg text left
  // anywhere.
  const int n = 100000;
  std::string body;
  for (int i = 0; i < n; ++i) body += "<Group Comment=\"g\"><Integer Name=\"I" + std::to_string(i) + "\"/></Group>";
  for (int i = 0; i < n; ++i)
    body += "<StructReg Comment=\"s\"><Address>0</Address><Length>4</Length><pPort>Device</pPort>"
            "<StructEntry Name=\"S" + std::to_string(i) + "\"><Bit>1</Bit></StructEntry></StructReg>";
  // Parsing an empty text gives a parser on which the text pass runs alone: the text is set
  // directly, and preprocessGenICamXML is called with a null argument.
  Parsed p("");
  p.parser->xmlText = describe("", body);
  p.parser->preprocessGenICamXML(nullptr);
  const std::string& out = p.parser->xmlText;
  auto count = [&](const std::string& what) {
    size_t c = 0;
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) ++c;
    return c;
  };
  EXPECT_EQ(count("<!--<Group Comment=\"g\">-->"), static_cast<size_t>(n));
  EXPECT_EQ(count("<!--</Group>-->"), static_cast<size_t>(n));
  // The expanded tag carries two spaces before Name.
  EXPECT_EQ(count("<MaskedIntReg  Name=\"S"), static_cast<size_t>(n));
  EXPECT_EQ(count("StructReg"), 0u);
}

// A StructReg repeats its common part in every entry's register, so a small
// description can expand far past the largest one a camera may serve
// (64 MiB).  Such a description is refused like an unusable one, before the
// expansion is made; below that size it expands in full.  Only what the
// StructRegs expand to counts: a description the download cap lets in that
// holds no StructReg is read, though turning its Group tags into comments
// makes its text longer than 64 MiB.
TEST(Parser, StructRegExpansionIsCapped) {
  // Row sizes: a 100 KB common part times 4000 entries is about 400 MB, and 1 MiB times 70 is
  // about 70 MiB. Both are above 64 MiB and refused; 1 MiB times 60 stays below and expands.
  const size_t kMiB = 1024 * 1024;
  // One StructReg whose common part is a comment of `commonBytes`, with
  // `entries` entries.
  auto structReg = [](size_t commonBytes, int entries) {
    std::string body = "<StructReg Comment=\"S\"><Address>0x1000</Address><Length>4</Length>"
                       "<AccessMode>RW</AccessMode><pPort>Device</pPort><!--" +
                       std::string(commonBytes, 'c') + "-->";
    for (int i = 0; i < entries; ++i)
      body += "<StructEntry Name=\"E" + std::to_string(i) + "\"><Bit>0</Bit></StructEntry>";
    return describe(features({"E0"}), body + "</StructReg>");
  };
  // A description of exactly `bytes` bytes without StructReg: `groups` Group
  // elements around one Integer each, then a comment that fills it up.
  auto grouped = [](int groups, size_t bytes) {
    std::string body;
    body.reserve(static_cast<size_t>(groups) * 80);
    for (int i = 0; i < groups; ++i) {
      const std::string n = std::to_string(i);
      body.append("<Group Comment=\"g\"><Integer Name=\"G").append(n).append("\"><Value>").append(n);
      body.append("</Value></Integer></Group>");
    }
    // 7 is the length of "<!--" plus "-->", so the padding makes the finished text exactly bytes
    // long.
    const size_t filled = describe(features({"G0"}), "").size() + body.size() + 7;
    body.append("<!--").append(bytes - filled, 'p').append("-->");
    return describe(features({"G0"}), body);
  };
  // Under the download cap (64 MiB); its Group tags add 2.8 MB.
  const size_t kLargeBytes = 67107871;
  // kLargeBytes is 993 bytes under 64 MiB (67108864). 200000 Groups at 14 added bytes each make
  // the rewritten text 2.8 MB longer, past 64 MiB, and it must still be accepted.
  const int kLargeGroups = 200000;
  struct Row {
    const char* name;
    size_t commonBytes;
    int entries;
    int groups;  // not 0: the grouped description of kLargeBytes instead
    bool expands;
  };
  const Row rows[] = {
      {"100 KB common part, 4000 entries: about 400 MB", 100 * 1000, 4000, 0, false},
      {"1 MiB common part, 70 entries: about 70 MiB", kMiB, 70, 0, false},
      {"1 MiB common part, 60 entries: about 60 MiB", kMiB, 60, 0, true},
      {"67,107,871 bytes with 200,000 Groups, no StructReg", 0, 0, kLargeGroups, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string text = r.groups ? grouped(r.groups, kLargeBytes) : structReg(r.commonBytes, r.entries);
    Parsed p("");
    p.parser->xmlText = text;
    // The pass returns false when the StructReg expansion would pass the cap.
    EXPECT_EQ(p.parser->preprocessGenICamXML(nullptr), r.expands);
    const std::string& out = p.parser->xmlText;
    if (!r.expands) {
      // Nothing of the expansion is kept.
      EXPECT_EQ(out.capacity(), std::string().capacity());
    } else if (r.groups) {
      ASSERT_EQ(text.size(), kLargeBytes);
      // Each Group start and end tag wrapped in a comment ("<!--", "-->"):
      // 14 bytes more per Group, and the whole text kept.
      EXPECT_EQ(out.size(), kLargeBytes + 14u * static_cast<size_t>(r.groups));
      EXPECT_NE(out.find("<Integer Name=\"G" + std::to_string(r.groups - 1) + "\">"), std::string::npos);
    } else {
      // Each entry repeats the common part, so the output exceeds entries times its size, yet it
      // stays within 64 MiB.
      EXPECT_GT(out.size(), static_cast<size_t>(r.entries) * r.commonBytes);
      EXPECT_LE(out.size(), 64 * kMiB);
      EXPECT_NE(out.find("<MaskedIntReg  Name=\"E" + std::to_string(r.entries - 1) + "\""), std::string::npos);
    }
  }
  // The whole parse of the refused one leaves both maps empty.
  Parsed refused(structReg(100 * 1000, 4000));
  EXPECT_TRUE(refused.parser->fullNodemap.empty());
  EXPECT_TRUE(refused.parser->userNodemap.empty());
}

// Integers accept hex and decimal, and text without digits gives 0. The Float value comes out as
// 0.1 rounded to float precision. EventID is read as decimal, so 0x10 gives 0.
TEST(Parser, ValueSyntax) {
  Parsed p(describe("",
                    "<Integer Name=\"Hex\"><Value>0x10</Value><Max>0x7FFFFFFFFFFFFFFF</Max></Integer>"
                    "<Integer Name=\"Dec\"><Value>16</Value><Min>-5</Min></Integer>"
                    "<Integer Name=\"Letters\"><Value>abc</Value></Integer>"
                    "<IntReg Name=\"Reg\"><Address>0x80000004</Address><Length>0x10</Length></IntReg>"
                    "<Float Name=\"F\"><Value>0.1</Value></Float>"
                    "<Integer Name=\"Ev\"><EventID>10</EventID></Integer>"
                    "<Integer Name=\"EvHex\"><EventID>0x10</EventID></Integer>"
                    "<Boolean Name=\"B\"><OnValue>0xFFFFFFFF</OnValue></Boolean>"));
  EXPECT_EQ(p.full("Hex")->mCurInt, 16);
  EXPECT_EQ(p.full("Hex")->mMaxInt, INT64_MAX);
  EXPECT_EQ(p.full("Dec")->mCurInt, 16);
  EXPECT_EQ(p.full("Dec")->mMinInt, -5);
  EXPECT_EQ(p.full("Letters")->mCurInt, 0);
  EXPECT_EQ(p.full("Reg")->mAddress, 0x80000004L);
  EXPECT_EQ(p.full("Reg")->mLength, 16);
  EXPECT_EQ(p.full("F")->mCurDouble, static_cast<double>(0.1f));
  EXPECT_EQ(p.full("Ev")->mEventID, 10);
  EXPECT_EQ(p.full("EvHex")->mEventID, 0);
  EXPECT_EQ(p.full("B")->mOnValue, -1);  // 32 bits, sign-extended
}

// One element per node type. The checks show which children each type's reader takes, and where it
// stops reading.
TEST(Parser, NodeReaders) {
  Parsed p(describe(
      "",
      "<Integer Name=\"Late\"><Streamable>Yes</Streamable><pIsAvailable>X</pIsAvailable><Value>3</Value></Integer>"
      "<Integer Name=\"Early\"><ToolTip>tip</ToolTip><pIsAvailable>X</pIsAvailable>"
      "<Visibility>Expert</Visibility><pValue>Reg</pValue></Integer>"
      "<SwissKnife Name=\"SK\"><ImposedAccessMode>RW</ImposedAccessMode>"
      "<pVariable Name=\"A\">Early</pVariable><Formula>A*2</Formula></SwissKnife>"
      "<Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"Mono8\"><Value>1</Value><Symbolic>Other</Symbolic>"
      "</EnumEntry><EnumEntry Name=\"Mono16\"><Value>2</Value></EnumEntry><Value>2</Value></Enumeration>"
      "<EnumEntry Name=\"ROEntry\"><ImposedAccessMode>RO</ImposedAccessMode><Symbolic>S</Symbolic></EnumEntry>"
      "<EnumEntry Name=\"Top\"><Symbolic>Sym</Symbolic><Value>0x20</Value></EnumEntry>"
      "<IntReg Name=\"Gain\"><IntSwissKnife Name=\"Addr\"><pVariable Name=\"B\">Early</pVariable>"
      "<Formula>B+4</Formula></IntSwissKnife><Length>4</Length><pPort>Device</pPort></IntReg>"
      "<IntReg Name=\"Both\"><pAddress>Early</pAddress><pLength>Late</pLength><Length>2</Length></IntReg>"
      "<Integer Name=\"Twice\"><Value>1</Value></Integer>"
      "<IntReg Name=\"Twice\"><Value>7</Value><Address>0x40</Address></IntReg>"
      "<Command Name=\"Cmd\"><pValue>Reg</pValue><CommandValue>5</CommandValue>"
      "<pCommandValue>Early</pCommandValue></Command>"
      "<Converter Name=\"Conv\"><pVariable Name=\"V\">Early</pVariable><FormulaTo>FROM</FormulaTo>"
      "<FormulaFrom>TO</FormulaFrom><pValue>Early</pValue><Slope>Increasing</Slope><Unit>dB</Unit></Converter>"
      "<MaskedIntReg Name=\"M\"><Bit>5</Bit><Endianess>BigEndian</Endianess><Sign>Signed</Sign></MaskedIntReg>"
      "<Category Name=\"Cat\"><pFeature>Late</pFeature></Category>"));

  EXPECT_EQ(p.full("Late")->mAvailableNode.first, "");  // after an unknown element: not read
  EXPECT_EQ(p.full("Late")->mCurInt, 3);
  EXPECT_EQ(p.full("Early")->mAvailableNode.first, "X");
  EXPECT_EQ(p.full("Early")->mToolTip, "tip");
  EXPECT_EQ(p.full("Early")->mVisibility, "Expert");
  EXPECT_EQ(p.full("Early")->mValueNode.first, "Reg");

  // The SwissKnife comes out RO although its ImposedAccessMode says RW. Its Formula is kept in
  // mFormulaFrom.
  EXPECT_EQ(p.full("SK")->mImposedAccessMode, "RO");
  EXPECT_EQ(p.full("SK")->mFormulaFrom, "A*2");
  EXPECT_EQ(p.full("SK")->mVariableMap["A"].first, "Early");

  // Entries inside an Enumeration become nodes named Enumeration_Entry. Their string is the entry
  // name, not the Symbolic text, and their value comes from Value.
  ASSERT_NE(p.full("PixelFormat_Mono8"), nullptr);
  EXPECT_EQ(p.full("PixelFormat_Mono8")->mValueString, "Mono8");
  EXPECT_EQ(p.full("PixelFormat_Mono16")->mValueString, "Mono16");
  EXPECT_EQ(p.full("PixelFormat_Mono16")->mCurInt, 2);
  EXPECT_EQ(p.full("PixelFormat")->mEnumNodeMap.size(), 2u);
  EXPECT_EQ(p.full("PixelFormat")->mEnumNodeMap.count("PixelFormat_Mono8"), 1u);
  EXPECT_EQ(p.full("PixelFormat")->mEnumNodeMap["PixelFormat_Mono8"].second, p.full("PixelFormat_Mono8"));
  // A standalone EnumEntry with an ImposedAccessMode ahead of Symbolic keeps an empty string,
  // while Top reads its Symbolic and its hex Value.
  EXPECT_EQ(p.full("ROEntry")->mValueString, "");
  EXPECT_EQ(p.full("Top")->mValueString, "Sym");
  EXPECT_EQ(p.full("Top")->mCurInt, 0x20);

  // An IntSwissKnife inside an IntReg becomes a read-only node named after the register and its
  // own name, and is linked as the register's address.
  ASSERT_NE(p.full("Gain_Addr"), nullptr);
  EXPECT_EQ(p.full("Gain_Addr")->mNodeType, "IntSwissKnife");
  EXPECT_EQ(p.full("Gain_Addr")->mImposedAccessMode, "RO");
  EXPECT_EQ(p.full("Gain_Addr")->mFormulaFrom, "B+4");
  EXPECT_EQ(p.full("Gain")->mAddressNode.first, "Gain_Addr");
  EXPECT_EQ(p.full("Gain")->mAddressNode.second, p.full("Gain_Addr"));
  EXPECT_EQ(p.full("Gain")->mLength, 4);  // children after the inline element are read
  // With both pAddress and pLength given, the address link and the fixed Length 2 are what is
  // read.
  EXPECT_EQ(p.full("Both")->mAddressNode.first, "Early");
  EXPECT_EQ(p.full("Both")->mLength, 2);

  // A second element named Twice fills in the existing Integer: its type and Value stay, and the
  // IntReg's Address is added.
  EXPECT_EQ(p.full("Twice")->mNodeType, "Integer");
  EXPECT_EQ(p.full("Twice")->mCurInt, 1);  // the IntReg reader reads no Value
  EXPECT_EQ(p.full("Twice")->mAddress, 0x40);
  // CommandValue goes to mOnValue, and pCommandValue goes to mOnValueNode.
  EXPECT_EQ(p.full("Cmd")->mOnValue, 5);
  EXPECT_EQ(p.full("Cmd")->mOnValueNode.first, "Early");
  EXPECT_EQ(p.full("Conv")->mFormulaTo, "FROM");
  EXPECT_EQ(p.full("Conv")->mSlope, "Increasing");
  // Bit 5 gives LSB = MSB = 5.
  EXPECT_EQ(p.full("M")->mLSB, 5);
  EXPECT_EQ(p.full("M")->mMSB, 5);
  EXPECT_TRUE(p.full("M")->mBigEndian);
  EXPECT_TRUE(p.full("M")->mSigned);
  EXPECT_EQ(p.full("Cat")->mNodeMap.count("Late"), 1u);
}

// Both features are missing, but only Zeta's link is reported on stdout. The full map holds a null
// entry for Zeta. Both names appear in the user map as Undef nodes without a port, and these
// refuse value reads.
TEST(Parser, UnresolvedFeaturesBecomePlaceholders) {
  testing::internal::CaptureStdout();
  Parsed p(describe(features({"Zeta", "Alpha"}), ""));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Error in XML - unresolved Link[Zeta] detected!"), std::string::npos);
  EXPECT_EQ(out.find("Link[Alpha]"), std::string::npos);
  ASSERT_EQ(p.parser->fullNodemap.count("Zeta"), 1u);
  EXPECT_EQ(p.full("Zeta"), nullptr);
  for (const char* name : {"Alpha", "Zeta"}) {
    CGenicamNode* n = p.user(name);
    ASSERT_NE(n, nullptr) << name;
    EXPECT_EQ(n->mNodeType, "Undef");
    EXPECT_EQ(n->mPort, nullptr);
    long v = 0;
    EXPECT_EQ(n->getValueInt(&v), eNodeNotImplemented);
  }
  // Every real node carries the port.
  for (auto& e : p.parser->fullNodemap)
    if (e.second.second != nullptr) {
      EXPECT_EQ(e.second.second->mPort, &p.port) << e.first;
    }
}

// Root lists itself and Delta lists Alpha back, yet each name gets one entry, five in all. The
// numbers match a depth-first walk from Root that takes each category's features in name order:
// Root, Alpha, Delta, Beta, Gamma. Root's own map likewise has Alpha at 0 and Root at 2.
TEST(Parser, UserMapOrderSharingAndCycles) {
  Parsed p(describe(features({"Beta", "Alpha", "Root"}),
                    "<Integer Name=\"Beta\"/>"
                    "<Category Name=\"Alpha\"><pFeature>Gamma</pFeature><pFeature>Delta</pFeature></Category>"
                    "<Category Name=\"Delta\"><pFeature>Alpha</pFeature><pFeature>Beta</pFeature></Category>"
                    "<Integer Name=\"Gamma\"/>"));
  const auto& m = p.parser->userNodemap;
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m.at("Root").first, 0);
  EXPECT_EQ(m.at("Alpha").first, 1);
  EXPECT_EQ(m.at("Delta").first, 2);
  EXPECT_EQ(m.at("Beta").first, 3);  // first reached through Delta
  EXPECT_EQ(m.at("Gamma").first, 4);
  EXPECT_EQ(p.full("Root")->mNodeMap.at("Alpha").first, 0);
  EXPECT_EQ(p.full("Root")->mNodeMap.at("Root").first, 2);
}

// Category chains come from the camera; walking them must not recurse
// once per level.
TEST(Parser, LongCategoryChain) {
  // 30000 categories form a chain down to one Integer. The user map holds all of them plus the
  // Integer and Root, n + 2 entries. Stdout is captured and dropped.
  const int n = 30000;
  std::string body;
  for (int i = 0; i < n; ++i)
    body += "<Category Name=\"C" + std::to_string(i) + "\"><pFeature>C" + std::to_string(i + 1) +
            "</pFeature></Category>";
  body += "<Integer Name=\"C" + std::to_string(n) + "\"/>";
  testing::internal::CaptureStdout();
  Parsed p(describe(features({"C0"}), body));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(p.parser->userNodemap.size(), static_cast<size_t>(n + 2));
  ASSERT_NE(p.user("C" + std::to_string(n)), nullptr);
  EXPECT_EQ(p.user("C" + std::to_string(n))->mNodeType, "Integer");
}

// These are links that name no node. Unknown pInvalidator and pValue targets are dropped without
// placeholders. An unknown pSelected is kept with a null node. An unknown pVariable gets a null
// entry in the full map and makes the SwissKnife's read fail with eParserError.
TEST(Parser, InvalidatorsSelectorsAndLinks) {
  testing::internal::CaptureStdout();
  Parsed p(describe(features({"S", "R", "Flt"}),
                    "<IntReg Name=\"R\"><pInvalidator>X</pInvalidator><pInvalidator>Nowhere</pInvalidator>"
                    "<Address>0</Address><Length>4</Length><pPort>Device</pPort></IntReg>"
                    "<Integer Name=\"X\"><pValue>Undefined</pValue></Integer>"
                    "<Enumeration Name=\"S\"><pSelected>B</pSelected><pSelected>A</pSelected>"
                    "<pSelected>Ghost</pSelected></Enumeration>"
                    "<Integer Name=\"A\"/><Integer Name=\"B\"/>"
                    "<SwissKnife Name=\"Flt\"><pVariable Name=\"V\">MissingVar</pVariable>"
                    "<Formula>V</Formula></SwissKnife>"));
  testing::internal::GetCapturedStdout();
  // The invalidation is recorded on the invalidating node X, pointing at R, and not on R.
  EXPECT_EQ(p.full("X")->mDependendFeatures.at("R").second, p.full("R"));
  EXPECT_EQ(p.full("R")->mDependendFeatures.count("X"), 0u);
  EXPECT_EQ(p.full("R")->mDependendFeatures.count("Nowhere"), 0u);
  EXPECT_EQ(p.parser->fullNodemap.count("Nowhere"), 0u);

  CGenicamNode* s = p.full("S");
  // A selector lists itself and its selected nodes among its dependents. Selected nodes are
  // numbered in name order, A before B, not in the order they are listed.
  EXPECT_EQ(s->mDependendFeatures.at("S").second, s);
  EXPECT_EQ(s->mDependendFeatures.at("A").second, p.full("A"));
  EXPECT_EQ(s->mDependendFeatures.at("B").second, p.full("B"));
  EXPECT_EQ(s->mSelectedFeatures.at("A").first, 0);
  EXPECT_EQ(s->mSelectedFeatures.at("B").first, 1);
  EXPECT_EQ(s->mDependendFeatures.at("Ghost").second, nullptr);

  EXPECT_EQ(p.full("X")->mValueNode.first, "Undefined");
  EXPECT_EQ(p.full("X")->mValueNode.second, nullptr);
  EXPECT_EQ(p.parser->fullNodemap.count("Undefined"), 0u);

  ASSERT_EQ(p.parser->fullNodemap.count("MissingVar"), 1u);
  EXPECT_EQ(p.full("MissingVar"), nullptr);
  double d = 0;
  EXPECT_EQ(p.user("Flt")->getValueDouble(&d), eParserError);

  // A write of X drops R's cache.
  long v = 0;
  p.full("R")->getValueInt(&v);
  p.full("R")->getValueInt(&v);
  // The second read is served from cache.
  EXPECT_EQ(p.port.reads(), 1u);
  ASSERT_EQ(p.full("X")->setValueInt(1), nullptr);
  p.full("R")->getValueInt(&v);
  EXPECT_EQ(p.port.reads(), 2u);
}

// Only the Integer, Boolean, Command, Float, Enumeration and StringReg features are in the flat
// list. The IntReg, FloatReg, SwissKnife, Converter and Category features are left out, and the
// names come back sorted.
TEST(Parser, FlatListHoldsValueFeatures) {
  Parsed p(describe(features({"I", "B", "C", "F", "E", "S", "IR", "FR", "K", "V", "Sub"}),
                    "<Integer Name=\"I\"/><Boolean Name=\"B\"/><Command Name=\"C\"/><Float Name=\"F\"/>"
                    "<Enumeration Name=\"E\"/><StringReg Name=\"S\"/><IntReg Name=\"IR\"/>"
                    "<FloatReg Name=\"FR\"/><SwissKnife Name=\"K\"/><Converter Name=\"V\"/>"
                    "<Category Name=\"Sub\"/>"));
  GenicamNodeMap* flat = nullptr;
  ASSERT_EQ(p.user("Root")->getNodeMapFlat(&flat), nullptr);
  std::string names;
  for (auto& e : *flat) names += e.first + " ";
  EXPECT_EQ(names, "B C E F I S ");
}

// A register feature read end to end: Width over a big-endian register,
// found by name in the user map.
TEST(Parser, FeatureReadsThroughPort) {
  // Width reads bytes 00 00 02 80 big-endian: 0x0280 = 640. PixelFormat's entry value 17301505 is
  // 0x01080001, the bytes at 0x104.
  Parsed p(describe(features({"Width", "PixelFormat"}),
                    "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>8</Min><Inc>8</Inc></Integer>"
                    "<IntReg Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length>"
                    "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess>"
                    "<Sign>Unsigned</Sign></IntReg>"
                    "<Enumeration Name=\"PixelFormat\"><EnumEntry Name=\"Mono8\"><Value>17301505</Value>"
                    "</EnumEntry><pValue>PFReg</pValue></Enumeration>"
                    "<IntReg Name=\"PFReg\"><Address>0x104</Address><Length>4</Length><pPort>Device</pPort>"
                    "<Endianess>BigEndian</Endianess></IntReg>"));
  p.port.poke(0x100, {0, 0, 0x02, 0x80});
  p.port.poke(0x104, {0x01, 0x08, 0x00, 0x01});
  long v = 0;
  ASSERT_EQ(p.user("Width")->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 640);
  std::string s;
  ASSERT_EQ(p.user("PixelFormat")->getValueString(&s), nullptr);
  EXPECT_EQ(s, "Mono8");
  ASSERT_EQ(p.user("Width")->setValueInt(1001), nullptr);  // up to the grid: 1008
  // 1001 minus Min 8 is 993, which leaves remainder 1 for Inc 8. Since 1001 is above the current
  // 640, it becomes 1001 + 8 - 1 = 1008 = 0x3F0, written big-endian.
  EXPECT_EQ(p.port.peek(0x100, 4), (std::vector<unsigned char>{0, 0, 0x03, 0xF0}));
}

}  // namespace
