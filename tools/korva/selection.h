// Which camera a word on the command line names.  The cameras are listed in
// one order for every command (sorted by serial number, then address), and a
// word is read as, in this order: an index into that list (digits only), a
// serial number written serial:NNN, an IPv4 address, a MAC address, and
// otherwise a serial number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvatool {

struct CameraEntry {
  int discoveryIndex = -1;     // the transport plug-in's camera index
  bool readable = false;       // the camera object could be created
  std::string serial;
  std::string model;
  std::string mac;             // lower case, colon separated
  uint32_t address = 0;        // IPv4, first dotted number in the top byte
  uint32_t mask = 0;
  std::string interfaceName;   // the host interface that reaches it ("" unknown)
  uint32_t interfaceAddress = 0;
};

std::string dotted(uint32_t address);
// "eth1 (169.254.2.1)", or "an unknown interface".
std::string interfaceText(const CameraEntry& e);

// Sorts by serial number, then address, then MAC; unreadable cameras last in
// discovery order.
void sortCameras(std::vector<CameraEntry>* cameras);

struct Selection {
  int position = -1;    // index into the sorted list; -1 when none
  int matches = 0;      // entries the word matched (a camera on several networks: more than 1)
  std::string what;     // how the word was read, for messages ("serial number KORVA1")
};

// Reads the word and finds the first matching entry in list order.
Selection selectCamera(const std::vector<CameraEntry>& sorted, const std::string& word);

}  // namespace korvatool
