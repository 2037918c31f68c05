// Node map benchmarks.
//
// BM_Parse: a generated description with `n` features, each an Integer over
// a big-endian IntReg with an IntSwissKnife maximum, grouped into categories
// of 50, wrapped in Group elements and with a StructReg every 100 features,
// so every reader and the text pass take part.
// BM_ReadCached / BM_ReadUncached: getValueInt of an Integer over an IntReg
// whose cache is valid, and one with "NoCache" (one port transfer each).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ethcam/genicam/GenICamXmlParser.h"

namespace {

// An in-memory device port over 1 MiB of zeroed bytes. Both transfers return nullptr on success
// and eCamAccessError when the range starts below zero, is empty or runs past the end, so the
// parser's reads and writes never leave this buffer.
class MemoryPort : public CGenicamPort {
 public:
  MemoryPort() : CGenicamPort("Device"), mem(1 << 20, 0) {}
  const char* Read(unsigned char* buffer, long address, long length) override {
    if (address < 0 || length < 1 || static_cast<size_t>(address) + length > mem.size()) return eCamAccessError;
    std::memcpy(buffer, &mem[address], length);
    return nullptr;
  }
  const char* Write(unsigned char* buffer, long address, long length) override {
    if (address < 0 || length < 1 || static_cast<size_t>(address) + length > mem.size()) return eCamAccessError;
    std::memcpy(&mem[address], buffer, length);
    return nullptr;
  }
  void Trace(int, std::string) override {}
  std::vector<unsigned char> mem;
};

// Builds the description text for n features, 50 per category, so n = 1000 gives Cat0 to Cat19.
// Feature i's register sits at 0x1000 + 4 * i, which for i = 4999 is 24092, well inside the port's
// memory.
std::string generate(int n) {
  std::string root, body;
  for (int c = 0; c * 50 < n; ++c) {
    const std::string cat = "Cat" + std::to_string(c);
    root += "<pFeature>" + cat + "</pFeature>";
    body += "<Group Comment=\"" + cat + "\"><Category Name=\"" + cat + "\">";
    for (int i = c * 50; i < n && i < (c + 1) * 50; ++i) body += "<pFeature>F" + std::to_string(i) + "</pFeature>";
    body += "</Category>";
    for (int i = c * 50; i < n && i < (c + 1) * 50; ++i) {
      const std::string f = "F" + std::to_string(i);
      const std::string addr = std::to_string(0x1000 + 4 * i);
      // The IntSwissKnife reads the feature's own register through the variable R. The formula's
      // comparison is written as &gt; because it sits inside XML text.
      body += "<Integer Name=\"" + f + "\"><ToolTip>Feature " + f + "</ToolTip><Visibility>Expert</Visibility>"
              "<pValue>" + f + "Reg</pValue><Min>0</Min><pMax>" + f + "Max</pMax><Inc>1</Inc></Integer>"
              "<IntReg Name=\"" + f + "Reg\"><Address>" + addr + "</Address><Length>4</Length>"
              "<AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>WriteThrough</Cachable>"
              "<Endianess>BigEndian</Endianess><Sign>Unsigned</Sign></IntReg>"
              "<IntSwissKnife Name=\"" + f + "Max\"><pVariable Name=\"R\">" + f + "Reg</pVariable>"
              "<Formula>(R &gt; 0) ? R * 2 : 0xFFFF</Formula></IntSwissKnife>";
      // Every StructReg uses the same address 0x100, with one single-bit entry and one bit-range
      // entry.
      if (i % 100 == 0)
        body += "<StructReg Comment=\"S\"><Address>0x100</Address><Length>4</Length><pPort>Device</pPort>"
                "<StructEntry Name=\"" + f + "BitA\"><Bit>1</Bit></StructEntry>"
                "<StructEntry Name=\"" + f + "BitB\"><LSB>4</LSB><MSB>7</MSB></StructEntry></StructReg>";
    }
    body += "</Group>";
  }
  return "<?xml version=\"1.0\"?>\n<RegisterDescription ModelName=\"Bench\" VendorName=\"Korva\">"
         "<Category Name=\"Root\">" + root + "</Category><Port Name=\"Device\"/>" + body +
         "</RegisterDescription>";
}

void BM_Parse(benchmark::State& state) {
  const std::string text = generate(static_cast<int>(state.range(0)));
  MemoryPort port;
  size_t nodes = 0;
  for (auto _ : state) {
    // The parser is built inside the loop, so each iteration times a full parse of the same text.
    // The node count kept is the one from the last iteration.
    CGenICamParser parser(text, &port);
    nodes = parser.fullNodemap.size();
    benchmark::DoNotOptimize(nodes);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
  state.counters["bytes"] = static_cast<double>(text.size());
  // Bytes per iteration times iterations gives the throughput figure in bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void readBench(benchmark::State& state, const char* cachable) {
  MemoryPort port;
  // One feature is enough here: generate(1) yields Cat0, F0, F0Reg and F0Max, plus one StructReg
  // because 0 % 100 == 0.
  CGenICamParser parser(generate(1), &port);
  CGenicamNode* feature = parser.userNodemap.at("F0").second;
  // The cache mode is set on the register node, not on the Integer that is read; at() throws if
  // either name is missing.
  parser.fullNodemap.at("F0Reg").second->setCachable(cachable);
  long v = 0;
  // An untimed first read, so the timed loop starts from whatever state one read leaves the
  // register's cache in.
  feature->getValueInt(&v);
  for (auto _ : state) {
    feature->getValueInt(&v);
    benchmark::DoNotOptimize(v);
  }
}
void BM_ReadCached(benchmark::State& state) { readBench(state, "WriteThrough"); }
void BM_ReadUncached(benchmark::State& state) { readBench(state, "NoCache"); }
BENCHMARK(BM_ReadCached);
BENCHMARK(BM_ReadUncached);

}  // namespace

BENCHMARK_MAIN();
