// Descriptions whose links fan out: without a ring, a node naming the next
// one twice (formula variables) or three times (pIsImplemented, pIsAvailable
// and pValue) makes one read cost fan-out to the power of the depth, and one
// formula may name many thousand variables.  Every outermost access has a
// budget of node operations and a smaller one of port transactions; past
// either the access fails with its error (eAccessBudget, ePortTransactions)
// and the next access starts afresh.  Below them nothing changes: every
// variable is still read anew.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "tests/genicam/DescriptionBuilder.h"

namespace {

using gentest::DescriptionBuilder;
using gentest::NodeMap;

// Any node of the description, listed in a category or not.
CGenicamNode* node(NodeMap& m, const std::string& name) {
  auto it = m.parser->fullNodemap.find(name);
  return it == m.parser->fullNodemap.end() ? nullptr : it->second.second;
}

std::string hexAddress(uint32_t a) {
  char t[16];
  std::snprintf(t, sizeof t, "0x%X", a);
  return t;
}

// The register at the end of a chain: read anew on every access.
std::string noCacheReg(const std::string& name, uint32_t a) {
  return "<IntReg Name=\"" + name + "\"><Address>" + hexAddress(a) +
         "</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>"
         "<Cachable>NoCache</Cachable><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
}

// <p>0 .. <p>(n-1): IntSwissKnife A+B with both variables the next node;
// <p>n: a register at `a` (or, not `overRegister`, an Integer holding 1).
// <p>0 reads 2^n times the register.
void formulaChain(DescriptionBuilder& d, const std::string& p, int n, bool overRegister = true) {
  d.custom(p + "0", 4, [&](uint32_t a) {
    std::string x;
    for (int i = 0; i < n; ++i) {
      const std::string next = p + std::to_string(i + 1);
      x += "<IntSwissKnife Name=\"" + p + std::to_string(i) + "\"><pVariable Name=\"A\">" + next +
           "</pVariable><pVariable Name=\"B\">" + next + "</pVariable><Formula>A+B</Formula></IntSwissKnife>\n";
    }
    const std::string last = p + std::to_string(n);
    return x + (overRegister ? noCacheReg(last, a) : "<Integer Name=\"" + last + "\"><Value>1</Value></Integer>\n");
  });
}

// IntSwissKnife `name` with `n` variables V0 .. V(n-1), all naming `target`.
void wideFormula(DescriptionBuilder& d, const std::string& name, int n, const std::string& target) {
  d.custom(name, 4, [&](uint32_t) {
    std::string x = "<IntSwissKnife Name=\"" + name + "\">";
    for (int i = 0; i < n; ++i) x += "<pVariable Name=\"V" + std::to_string(i) + "\">" + target + "</pVariable>";
    return x + "<Formula>V0+1</Formula></IntSwissKnife>\n";
  });
}

// <p>0 .. <p>(n-1): Integer whose pIsImplemented, pIsAvailable and pValue
// all name the next node; <p>n: a register at `a`.  <p>0 reads 3^n times
// the register.
void stateChain(DescriptionBuilder& d, const std::string& p, int n) {
  d.custom(p + "0", 4, [&](uint32_t a) {
    std::string x;
    for (int i = 0; i < n; ++i) {
      const std::string next = p + std::to_string(i + 1);
      x += "<Integer Name=\"" + p + std::to_string(i) + "\"><pIsImplemented>" + next +
           "</pIsImplemented><pIsAvailable>" + next + "</pIsAvailable><pValue>" + next + "</pValue></Integer>\n";
    }
    return x + noCacheReg(p + std::to_string(n), a);
  });
}

// A node of its own kind whose state or range link is the formula chain F.
void linkedTo(DescriptionBuilder& d, const std::string& name, const std::string& xml) {
  d.custom(name, 4, [&](uint32_t a) {
    std::string x = xml;
    for (size_t at = x.find("@A"); at != std::string::npos; at = x.find("@A")) x.replace(at, 2, hexAddress(a));
    return x;
  });
}

// How often the Root category was read as a formula variable (each read
// fails: a category has no value).
size_t rootReads(const NodeMap& m) {
  size_t n = 0;
  for (const auto& t : m.port.traces) n += t.text == "Node[Root]::getValueDouble failed. - Unsupported Interface!";
  return n;
}

// The run of a row that reads a node's integer value.
std::function<const char*(NodeMap&)> intRead(const char* name) {
  return [name](NodeMap& m) {
    long v = 0;
    return m.user(name)->getValueInt(&v);
  };
}

struct Row {
  const char* name;
  std::function<void(DescriptionBuilder&)> build;
  std::function<const char*(NodeMap&)> run;
  const char* error;   // the limit that ends the access
  size_t reads;        // register reads before it
  size_t rootReads;    // reads of the Root category as a variable
};

// A chain over a register makes 4,096 reads, its allowed port transactions,
// long before it has used its node operations.
TEST(NodeBudget, FanOutEndsAtALimit) {
  const Row rows[] = {
      {"formula chain of 30, value read", [](DescriptionBuilder& d) { formulaChain(d, "F", 30); },
       intRead("F0"),
       ePortTransactions, 4096, 0},
      {"formula chain of 30 over a stored value",
       [](DescriptionBuilder& d) { formulaChain(d, "F", 30, false); },
       intRead("F0"),
       eAccessBudget, 0, 0},
      // The access ends at its 100,000th node operation: the formula's read
      // and its two state queries, then 99,997 variables.
      {"formula of 100,000 variables naming Root",
       [](DescriptionBuilder& d) { wideFormula(d, "K", 100000, "Root"); },
       intRead("K"),
       eAccessBudget, 0, 99997},
      {"formula of 30,000 variables naming one uncached register",
       [](DescriptionBuilder& d) {
         d.custom("R", 4, [](uint32_t a) { return noCacheReg("R", a); });
         wideFormula(d, "K", 30000, "R");
       },
       intRead("K"),
       ePortTransactions, 4096, 0},
      {"state-link chain of 20, value read", [](DescriptionBuilder& d) { stateChain(d, "S", 20); },
       intRead("S0"),
       ePortTransactions, 4096, 0},
      {"float formula chain of 30 behind a Converter",
       [](DescriptionBuilder& d) {
         formulaChain(d, "F", 30);
         linkedTo(d, "C", "<Converter Name=\"C\"><pVariable Name=\"X\">F0</pVariable><FormulaTo>FROM</FormulaTo>"
                          "<FormulaFrom>TO+X</FormulaFrom><pValue>F1</pValue></Converter>\n");
       },
       [](NodeMap& m) {
         double v = 0;
         return m.user("C")->getValueDouble(&v);
       },
       ePortTransactions, 4096, 0},
      {"availability query over a chain",
       [](DescriptionBuilder& d) {
         formulaChain(d, "F", 30);
         linkedTo(d, "X", "<Integer Name=\"X\"><pIsAvailable>F0</pIsAvailable><Value>1</Value></Integer>\n");
       },
       [](NodeMap& m) {
         bool flag = true;
         const char* err = m.user("X")->getAvailable(&flag);
         EXPECT_FALSE(flag);
         return err;
       },
       ePortTransactions, 4096, 0},
      {"maximum read over a chain",
       [](DescriptionBuilder& d) {
         formulaChain(d, "F", 30);
         linkedTo(d, "X", "<Integer Name=\"X\"><pMax>F0</pMax><Value>1</Value></Integer>\n");
       },
       [](NodeMap& m) {
         long v = 0;
         return m.user("X")->getMaxInt(&v);
       },
       ePortTransactions, 4096, 0},
      {"string read of a register implemented by a chain",
       [](DescriptionBuilder& d) {
         formulaChain(d, "F", 30);
         linkedTo(d, "T",
                  "<StringReg Name=\"T\"><pIsImplemented>F0</pIsImplemented><Address>@A</Address>"
                  "<Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>\n");
       },
       [](NodeMap& m) {
         std::string s;
         return m.user("T")->getValueString(&s);
       },
       ePortTransactions, 4096, 0},
      {"enumeration text over a chain",
       [](DescriptionBuilder& d) {
         formulaChain(d, "F", 30);
         linkedTo(d, "E",
                  "<Enumeration Name=\"E\"><EnumEntry Name=\"Zero\"><Value>0</Value></EnumEntry>"
                  "<EnumEntry Name=\"One\"><Value>1</Value></EnumEntry><pValue>F0</pValue></Enumeration>\n");
       },
       [](NodeMap& m) {
         std::string s;
         return m.user("E")->getValueString(&s);
       },
       ePortTransactions, 4096, 0},
      {"write to a register locked by a chain",
       [](DescriptionBuilder& d) {
         formulaChain(d, "F", 30);
         linkedTo(d, "W",
                  "<Integer Name=\"W\"><pIsLocked>F0</pIsLocked><pValue>WReg</pValue></Integer>\n"
                  "<IntReg Name=\"WReg\"><Address>@A</Address><Length>4</Length><AccessMode>RW</AccessMode>"
                  "<pPort>Device</pPort></IntReg>\n");
       },
       [](NodeMap& m) { return m.user("W")->setValueInt(1); },
       ePortTransactions, 4096, 0},
      {"command whose value is a chain",
       [](DescriptionBuilder& d) {
         formulaChain(d, "F", 30);
         linkedTo(d, "Go",
                  "<Command Name=\"Go\"><pValue>GoReg</pValue><pCommandValue>F0</pCommandValue></Command>\n"
                  "<IntReg Name=\"GoReg\"><Address>@A</Address><Length>4</Length><AccessMode>RW</AccessMode>"
                  "<pPort>Device</pPort></IntReg>\n");
       },
       [](NodeMap& m) { return m.user("Go")->Execute(); },
       ePortTransactions, 4096, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DescriptionBuilder d;
    d.integer("Plain").value(7);
    r.build(d);
    auto m = d.parse();
    // Every chain ends in a register (or a value) holding 1, so that each
    // state link reads "implemented" and "available".
    for (const char* head : {"F0", "S0"})
      if (m->user(head) != nullptr) m->poke32(d.address(head), 1);
    m->port.clear();

    const char* err = r.run(*m);
    EXPECT_STREQ(err, r.error);
    // Walks over many entries stop at such an answer.
    EXPECT_TRUE(genicamLimitError(err));
    EXPECT_EQ(m->port.reads(), r.reads);
    EXPECT_EQ(m->port.writes(), 0u);
    EXPECT_EQ(rootReads(*m), r.rootReads);

    // The next access starts afresh.
    long v = 0;
    EXPECT_EQ(m->user("Plain")->getValueInt(&v), nullptr);
    EXPECT_EQ(v, 7);
  }
  // A device's refusal is no limit: such a walk goes on.
  EXPECT_FALSE(genicamLimitError(eCamAccessError));
}

// Fan-out well inside the budget reads exactly as before: every formula
// variable and every state link is read anew, as a full node operation.
TEST(NodeBudget, SmallFanOutReadsEveryLinkAnew) {
  struct Case {
    const char* name;
    std::function<void(DescriptionBuilder&)> build;
    const char* node;
    long value;     // the register holds 3
    size_t reads;   // of the register, one per path through the links
  };
  const Case cases[] = {
      {"formula chain of 8: 2^8 reads", [](DescriptionBuilder& d) { formulaChain(d, "K", 8); }, "K0", 3 * 256, 256},
      {"state-link chain of 4: 3^4 reads", [](DescriptionBuilder& d) { stateChain(d, "K", 4); }, "K0", 3, 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DescriptionBuilder d;
    c.build(d);
    auto m = d.parse();
    m->poke32(d.address("K0"), 3);
    for (int round = 0; round < 2; ++round) {
      m->port.clear();
      long v = 0;
      ASSERT_EQ(m->user(c.node)->getValueInt(&v), nullptr);
      EXPECT_EQ(v, c.value);
      EXPECT_EQ(m->port.reads(), c.reads);
    }
  }
}

// The count belongs to the thread: an access that another thread makes while
// this one is inside its own (here: from within a register transfer) has a
// budget of its own, and its failure neither ends nor spends this one's.
TEST(NodeBudget, EachThreadCountsItsOwnAccesses) {
  DescriptionBuilder d;
  d.integer("Plain").value(7);
  formulaChain(d, "F", 30);
  auto busy = d.parse();
  auto mine = d.parse();
  mine->poke32(d.address("F0"), 1);

  const char* otherChain = "unset";
  const char* otherPlain = "unset";
  const char* otherAgain = "unset";
  long otherValue = 0;
  bool ran = false;
  mine->port.duringTransfer = [&](const FakePort::Transfer&) {
    if (ran) return;
    ran = true;
    std::thread other([&] {
      long v = 0;
      otherChain = busy->user("F0")->getValueInt(&v);
      otherPlain = busy->user("Plain")->getValueInt(&otherValue);
      // Its last access ends at the limit too: counts shared between the
      // threads would then stop this one.
      otherAgain = busy->user("F0")->getValueInt(&v);
    });
    other.join();
  };
  long v = 0;
  // The last four links of the chain, well inside the budget, read while
  // the other thread runs out of its own.
  ASSERT_EQ(node(*mine, "F26")->getValueInt(&v), nullptr);
  EXPECT_EQ(v, 16);
  ASSERT_TRUE(ran);
  EXPECT_STREQ(otherChain, ePortTransactions);
  EXPECT_EQ(otherPlain, nullptr);
  EXPECT_EQ(otherValue, 7);
  EXPECT_STREQ(otherAgain, ePortTransactions);
}

}  // namespace
