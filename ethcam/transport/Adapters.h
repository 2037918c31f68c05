// Network adapters as the transport library sees them, and the replies a
// broadcast discovery collects.
#pragma once

#include <atomic>

struct iface_descr {
  iface_descr(int index, const char* name, const char* ip, const char* mask);
  explicit iface_descr(const iface_descr* other);
  ~iface_descr();
  iface_descr(const iface_descr&) = delete;
  iface_descr& operator=(const iface_descr&) = delete;

  // Whether the adapter takes part in broadcasts: enabled, with an address
  // and a directed broadcast address of its own.
  bool takesPartInBroadcast() const;
  // The system's interface index (0 when unknown); broadcasts to
  // 255.255.255.255 leave through it.
  int systemIndex() const;

  int index = 0;
  char* name = nullptr;
  char* ip = nullptr;
  char* broadcast = nullptr;
  char* mask = nullptr;
  // Changed in place by enableBroadcast while action commands and ForceIP
  // read it on other threads.
  std::atomic<bool> enabled{true};
};

struct partner_str {
  partner_str(int adapterIndex, const char* adapterName, const char* adapterBroadcast,
              const char* deviceIp, const char* adapterIp);
  ~partner_str();
  partner_str(const partner_str&) = delete;
  partner_str& operator=(const partner_str&) = delete;

  int adapterIndex = 0;
  char* adapterName = nullptr;
  char* adapterBroadcast = nullptr;
  char* deviceIp = nullptr;
  char* adapterIp = nullptr;
};
