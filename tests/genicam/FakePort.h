// A register port over a byte array that records every transfer and trace.
#pragma once

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ethcam/genicam/GenicamPort.h"

class FakePort : public CGenicamPort {
 public:
  struct Transfer {
    bool write;
    long address;
    long length;
    std::thread::id thread;  // the calling thread
  };
  struct TraceLine {
    int level;
    std::string text;
  };

  explicit FakePort(size_t size = 0x10000, std::string name = "Device")
      : CGenicamPort(std::move(name)), mem(size, 0) {}

  const char* Read(unsigned char* buffer, long address, long length) override {
    transfers.push_back({false, address, length, std::this_thread::get_id()});
    if (duringTransfer) duringTransfer(transfers.back());
    if (failReads || failsAt(readFailures, address, length)) return readError;
    if (address < 0 || length < 1 || static_cast<size_t>(address) + length > mem.size()) return eCamAccessError;
    std::memcpy(buffer, &mem[address], length);
    return nullptr;
  }
  const char* Write(unsigned char* buffer, long address, long length) override {
    transfers.push_back({true, address, length, std::this_thread::get_id()});
    if (duringTransfer) duringTransfer(transfers.back());
    if (failWrites || failsAt(writeFailures, address, length) || address < 0 || length < 1 || static_cast<size_t>(address) + length > mem.size())
      return eCamAccessError;
    std::memcpy(&mem[address], buffer, length);
    written.push_back({address, std::vector<unsigned char>(buffer, buffer + length)});
    return nullptr;
  }
  static bool failsAt(const std::set<long>& at, long address, long length) {
    auto it = at.lower_bound(address);
    return it != at.end() && *it < address + length;
  }
  void Trace(int level, std::string text) override { traces.push_back({level, std::move(text)}); }

  // Device bytes in address order.
  void poke(long address, std::vector<unsigned char> bytes) {
    std::memcpy(&mem[address], bytes.data(), bytes.size());
  }
  std::vector<unsigned char> peek(long address, size_t n) const {
    return std::vector<unsigned char>(mem.begin() + address, mem.begin() + address + n);
  }
  size_t reads() const {
    size_t n = 0;
    for (const auto& t : transfers) n += t.write ? 0 : 1;
    return n;
  }
  size_t writes() const { return transfers.size() - reads(); }
  bool traced(int level, const std::string& text) const {
    for (const auto& t : traces)
      if (t.level == level && t.text == text) return true;
    return false;
  }
  void clear() {
    transfers.clear();
    traces.clear();
    written.clear();
  }

  // Per-address failures: a transfer touching one of these bytes fails.
  void failReadAt(long address) { readFailures.insert(address); }
  void failWriteAt(long address) { writeFailures.insert(address); }
  void healAt(long address) {
    readFailures.erase(address);
    writeFailures.erase(address);
  }
  // The writes to one address, in order (the write log).
  size_t writesAt(long address) const {
    size_t n = 0;
    for (const auto& t : transfers) n += t.write && t.address == address ? 1 : 0;
    return n;
  }

  // The bytes of every write that succeeded, in order.
  std::vector<std::pair<long, std::vector<unsigned char>>> written;
  std::set<long> readFailures, writeFailures;
  std::vector<unsigned char> mem;
  std::vector<Transfer> transfers;
  std::vector<TraceLine> traces;
  bool failReads = false;
  // What a failed read answers: a device's refusal, or the text of a limit
  // (a port that counts its transactions stops with one).
  const char* readError = eCamAccessError;
  bool failWrites = false;
  // Called inside every transfer, after it is logged (a test runs something
  // while a node operation is under way).
  std::function<void(const Transfer&)> duringTransfer;
};
