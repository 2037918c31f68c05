// Fuzz target: any bytes as a GenICam description; then every node is read
// (value, range, state, text), written and executed once through a port over
// 64 KiB of zeroed memory.  Each of these accesses is bounded by the node
// map's budget of node operations, so a description whose links fan out
// costs at most that budget per access instead of hanging the fuzzer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ethcam/genicam/GenICamXmlParser.h"

namespace {
class MemoryPort : public CGenicamPort {
 public:
  MemoryPort() : CGenicamPort("Device"), mem(0x10000, 0) {}
  const char* Read(unsigned char* buffer, long address, long length) override {
    if (!inside(address, length)) return eCamAccessError;
    std::memcpy(buffer, &mem[address], length);
    return nullptr;
  }
  const char* Write(unsigned char* buffer, long address, long length) override {
    if (!inside(address, length)) return eCamAccessError;
    std::memcpy(&mem[address], buffer, length);
    return nullptr;
  }
  void Trace(int, std::string) override {}

 private:
  bool inside(long address, long length) const {
    return address >= 0 && length >= 1 && static_cast<unsigned long>(address) <= mem.size() &&
           static_cast<unsigned long>(length) <= mem.size() - address;
  }
  std::vector<unsigned char> mem;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPort port;
  CGenICamParser parser(std::string(reinterpret_cast<const char*>(data), size), &port);
  for (auto& entry : parser.fullNodemap) {
    CGenicamNode* n = entry.second.second;
    if (n == nullptr) continue;
    long v = 0;
    double d = 0;
    bool b = false;
    std::string s;
    n->getValueInt(&v);
    n->getValueDouble(&d);
    n->getValueBool(&b);
    n->getValueString(&s);
    n->getImplemented(&b);
    n->getAvailable(&b);
    n->getLocked(&b);
    n->getCurrentAccessMode(&s);
    n->getMaxStringLength(&v);
    n->getMinInt(&v);
    n->getMaxInt(&v);
    n->getIncInt(&v);
    n->getMinDouble(&d);
    n->getMaxDouble(&d);
    n->setValueInt(1);
    n->setValueDouble(1.5);
    n->setValueBool(true);
    n->setValueString("x");
    n->Execute();
    n->invalidateCache();
  }
  return 0;
}
