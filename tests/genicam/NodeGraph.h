// Hand-built nodes over a FakePort, for tests that need no description.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ethcam/genicam/GenicamNode.h"
#include "tests/genicam/FakePort.h"

// Builds CGenicamNode objects by hand over one shared FakePort, each owned in a map keyed by name.
// The constructor adds the "Device" port node first, so reg can link register nodes to it;
// enumeration builds its entry nodes through the same add.
struct NodeGraph {
  FakePort port;
  std::map<std::string, std::unique_ptr<CGenicamNode>> nodes;

  NodeGraph() { add("Device", "Port"); }

  CGenicamNode* add(const std::string& name, const std::string& type) {
    // A repeated name reuses the slot, so the new node replaces and destroys the earlier one.
    auto& slot = nodes[name];
    slot.reset(new CGenicamNode(name, type));
    slot->addPort(&port);
    return slot.get();
  }
  CGenicamNode* operator[](const std::string& name) { return nodes.at(name).get(); }

  // A register node reached through the "Device" port node.
  CGenicamNode* reg(const std::string& name, const std::string& type, long address, long length) {
    CGenicamNode* n = add(name, type);
    n->setAddress(address);
    n->setLength(length);
    // Never throws here, since the constructor always adds "Device".
    n->setPortNode("Device", (*this)["Device"]);
    return n;
  }
  CGenicamNode* integer(const std::string& name, long value) {
    CGenicamNode* n = add(name, "Integer");
    n->setCurInt(value);
    return n;
  }
  // Enumeration `name` with entries name_<symbolic> = value.
  CGenicamNode* enumeration(const std::string& name, std::initializer_list<std::pair<const char*, long>> entries) {
    CGenicamNode* e = add(name, "Enumeration");
    for (const auto& entry : entries) {
      // For example, enumeration("Mode", {{"On", 1}}) makes Mode_On holding 1 and the text "On".
      CGenicamNode* n = add(name + "_" + entry.first, "EnumEntry");
      n->setCurInt(entry.second);
      n->setValueString(entry.first);
      e->setEnumNode(n->mName, n);
    }
    return e;
  }
};
