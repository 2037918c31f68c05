// Adapters, the library's sockets, and discovery of GigE Vision devices.
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ethcam/transport/Adapters.h"
#include "ethcam/transport/EvLib.h"
#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/GvcpPackets.h"
#include "ethcam/transport/Sockets.h"

namespace {

// The length offered to each receive; ReplyArea reserves this much after the socket headroom.
constexpr int kReplyCapacity = 576;
const char* const kSendWarning = "EvLib::EnumerateDevices: Error re-contaction camera(send)";
const char* const kRecvWarning = "Error re-contaction camera(recv)";

// Returns null for null input; every copy made here is freed with std::free by the destructors
// below.
char* dup(const char* s) { return s ? strdup(s) : nullptr; }

// ipIntToString allocates the text, so it is copied into a std::string and freed here; a null
// result yields "".
std::string ipText(unsigned int a) {
  char* t = nullptr;
  EvLib::ipIntToString(a, &t);
  std::string s = t ? t : "";
  std::free(t);
  return s;
}

// Passes null as the second argument and uses the return value as the address.
unsigned int ipValue(const char* t) { return EvLib::ipStringToInt(t, nullptr); }

// One receive area with the headroom a raw socket needs.
struct ReplyArea {
  unsigned char bytes[EVLIB_RECV_HEADROOM + kReplyCapacity];
  // Callers hand data() to receive, which keeps the first EVLIB_RECV_HEADROOM bytes free in front
  // of the payload.
  unsigned char* data() { return bytes + EVLIB_RECV_HEADROOM; }
};

// The 8 bytes after the headroom hold one discovery command; every send in this file passes length
// 8.
struct SendArea {
  unsigned char bytes[EVLIB_SEND_HEADROOM + 8];
  unsigned char* data() { return bytes + EVLIB_SEND_HEADROOM; }
};

// Receives until a datagram from `wanted` arrives, within one read time-out
// in all: datagrams from anyone else are skipped and do not restart the wait.
// `anyReceived` (optional) tells whether any datagram arrived at all.
int receiveFrom(CommonSocketInterface* s, ReplyArea& area, int* length, unsigned int wanted, int timeoutMs,
                bool* anyReceived = nullptr) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int result = EVLIB_ERROR_RECEIVE_TIMEOUT;
  for (;;) {
    // The time left is recomputed on each loop: with 1000 ms, a foreign datagram at 400 ms leaves
    // 600 ms for the next receive.
    long long left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) {
      result = EVLIB_ERROR_RECEIVE_TIMEOUT;
      break;
    }
    s->setReadTimeout(static_cast<int>(left));
    int len = kReplyCapacity;
    result = s->receive(area.data(), &len);
    // A receive error, including a timeout, ends the wait with that code; *length is written only
    // for a matching sender.
    if (result != EVLIB_OK) break;
    if (anyReceived) *anyReceived = true;
    if (s->lastSourceAddress() == wanted) {
      *length = len;
      break;
    }
  }
  // The loop shrank the socket's read timeout, so the full value is put back for later users.
  s->setReadTimeout(timeoutMs);
  return result;
}

// Compares the first three bytes of the MAC in the acknowledge with EVLIB_VENDOR_MAC_PREFIX.
bool hasVendorPrefix(EvisionDiscoveryAcknowledge& ack) {
  unsigned char mac[6];
  ack.getMac(mac);
  return std::memcmp(mac, EVLIB_VENDOR_MAC_PREFIX, 3) == 0;
}

// Selects the outgoing interface by its operating-system index (0 for an adapter without a name).
void prepareBroadcast(CommonSocketInterface* s, const iface_descr* a) { s->setBroadcastInterface(a->systemIndex()); }

// The subnet check: a device can be controlled from an adapter when the
// adapter's address lies in the device's subnet (as the device's own address
// and mask registers give it) and the device's address in the adapter's
// broadcast domain.
bool inSubnet(int devIp, int devMask, const char* adapterIp, const char* adapterBcast) {
  unsigned int di = static_cast<unsigned int>(devIp), dm = static_cast<unsigned int>(devMask);
  unsigned int ai = ipValue(adapterIp), ab = ipValue(adapterBcast);
  return (ai & dm) == (di & dm) && (di & ab) == di;
}

// A device record made from a full-form acknowledge (its mask and gateway
// fields), which the record then owns; null when memory runs out.
EvisionCamera* newRecord(const char* deviceIp, int adapterIndex, const char* adapterName, const char* adapterIp,
                         const char* adapterBcast, int port, EvisionDiscoveryAcknowledge* ack, int* result) {
  // If the allocation fails, the caller still owns ack and must delete it; otherwise the record
  // keeps it and deletes it in its destructor.
  std::string mask = ipText(ack->getSubnetMask());
  std::string gw = ipText(ack->getGateway());
  return new (std::nothrow) EvisionCamera(deviceIp, mask.c_str(), gw.c_str(), adapterIndex, adapterName, adapterIp,
                                          adapterBcast, port, ack, result);
}

// What the plug-and-play passes share: the adapters and the plug-and-play
// socket at hand, and one discovery command (broadcast acknowledge allowed)
// carrying the next plug-and-play request id.
int preparePnp(SendArea& out, std::shared_ptr<EvLib::AdapterList>* adapters) {
  *adapters = EvLib::adapterListOrDetect();
  // A missing adapter list ends the pass before any socket is touched.
  if (!*adapters) return EVLIB_ERROR_NO_ADAPTERS;
  // init creates the library sockets lazily; if it still cannot create the PnP socket, the pass
  // reports a system-call error.
  if (!EvLib::m_pnp_sock) EvLib::init();
  if (!EvLib::m_pnp_sock) return EVLIB_ERROR_SYSTEM_CALL;
  EvisionDiscoveryCommand cmd(true);
  // Each pass takes a new request id from getPnpRequestId.
  cmd.getSendBytesWithId(out.data(), EvLib::getPnpRequestId());
  return EVLIB_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// iface_descr and partner_str

iface_descr::iface_descr(int idx, const char* n, const char* address, const char* netmask)
    : index(idx), name(dup(n)), ip(dup(address)), mask(dup(netmask)), enabled(true) {
  unsigned int a = ipValue(address), m = ipValue(netmask);
  EvLib::ipIntToString(a | ~m, &broadcast);
}

// Every string is duplicated, so the copy and the original each free only their own buffers.
iface_descr::iface_descr(const iface_descr* o)
    : index(o->index), name(dup(o->name)), ip(dup(o->ip)), broadcast(dup(o->broadcast)), mask(dup(o->mask)),
      enabled(o->enabled.load()) {}

iface_descr::~iface_descr() {
  std::free(name);
  std::free(ip);
  std::free(broadcast);
  std::free(mask);
}

bool iface_descr::takesPartInBroadcast() const {
  return enabled && ipValue(broadcast) != 0xFFFFFFFFu && ipValue(ip) != 0;
}

// if_nametoindex returns 0 for a name the system does not know.
int iface_descr::systemIndex() const { return name ? static_cast<int>(if_nametoindex(name)) : 0; }

// One broadcast reply: the adapter it came through and the sender's address, each held as its own
// copy.
partner_str::partner_str(int idx, const char* n, const char* bcast, const char* dev, const char* aip)
    : adapterIndex(idx), adapterName(dup(n)), adapterBroadcast(dup(bcast)), deviceIp(dup(dev)), adapterIp(dup(aip)) {}

partner_str::~partner_str() {
  std::free(adapterName);
  std::free(adapterBroadcast);
  std::free(deviceIp);
  std::free(adapterIp);
}

// ---------------------------------------------------------------------------
// Records handed out

int EvLib::getCamera(unsigned int index, EvisionCamera** out) {
  if (index >= m_cameras.size()) return EVLIB_ERROR_WRONG_ARGUMENT;
  EvisionCamera* c = m_cameras[index];
  // Each successful call adds an open count and a reference; the caller gives the reference back
  // with putCamera.
  c->mOpenCount++;
  c->addRef();
  if (out) *out = c;
  return EVLIB_OK;
}

void EvLib::putCamera(EvisionCamera* camera) {
  // Drops the reference only; mOpenCount is left unchanged.
  if (camera) camera->releaseRef();
}

void EvLib::clearCameraList() {
  std::vector<EvisionCamera*> old;
  // The list is emptied before any record is released, so a release that deletes a record never
  // finds it still listed.
  old.swap(m_cameras);
  for (EvisionCamera* c : old) c->releaseRef();
}

// ---------------------------------------------------------------------------
// Library sockets

int EvLib::init() {
  adaptersSlot();
  int res = EVLIB_OK;
  // Each library socket is created only once; a failure returns before the PnP socket is
  // attempted.
  if (!m_command_sock) {
    m_command_sock = SocketFabric::createSocket(nullptr, m_defPort, &res);
    // A null socket with res still OK becomes EVLIB_ERROR_SOCKET_NOT_INITIALIZED, so OK is never
    // returned without a socket.
    if (!m_command_sock) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
    m_command_sock->setReadTimeout(mDiscoveryTimeOut);
    if (mWithBind == 1) m_command_sock->Bind(0, 0);
  }
  if (!m_pnp_sock) {
    m_pnp_sock = SocketFabric::createSocket(nullptr, m_defPort, &res);
    if (!m_pnp_sock) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
    if (mWithBind == 1) m_pnp_sock->Bind(0, 0);
    const int timeout = mDiscoveryTimeOut.load(std::memory_order_relaxed);
    // The PnP read timeout is capped, e.g. a discovery timeout of 90000 ms becomes 60000 ms.
    m_pnp_sock->setReadTimeout(timeout > 60000 ? 60000 : timeout);
  }
  return EVLIB_OK;
}

int EvLib::releaseActionPort() {
  // Deleting null does nothing, so repeated calls return OK.
  delete m_command_receice_sock;
  m_command_receice_sock = nullptr;
  return EVLIB_OK;
}

// Records go first, then the adapter list and the sockets; the pointers are nulled so a later init
// builds new sockets.
void EvLib::cleanup() {
  clearCameraList();
  setAdapters(nullptr);
  delete m_command_sock;
  m_command_sock = nullptr;
  releaseActionPort();
  delete m_pnp_sock;
  m_pnp_sock = nullptr;
}

// ---------------------------------------------------------------------------
// Adapters

namespace {

// The host's IPv4 adapters as a new list, null when there are none.
EvLib::AdapterList* queryAdapters() {
  EvLib::AdapterList* list = nullptr;
  // A UDP socket used only for the interface queries; it is closed on every path.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return list;
  // Interfaces whose entries do not fit in these 5120 bytes are not reported.
  std::vector<char> buf(5120);
  ifconf conf{};
  conf.ifc_len = static_cast<int>(buf.size());
  conf.ifc_buf = buf.data();
  if (ioctl(fd, SIOCGIFCONF, &conf) != 0 || conf.ifc_len <= 0) {
    ::close(fd);
    return list;
  }
  // The number of entries is the returned length divided by the size of one ifreq.
  int count = conf.ifc_len / static_cast<int>(sizeof(ifreq));
  for (int i = 0; i < count; ++i) {
    ifreq req = conf.ifc_req[i];
    // One byte larger than IFNAMSIZ and zeroed, so the name is terminated even when ifr_name fills
    // the whole field.
    char name[IFNAMSIZ + 1] = {};
    std::memcpy(name, req.ifr_name, IFNAMSIZ);
    const sockaddr_in* a = reinterpret_cast<const sockaddr_in*>(&conf.ifc_req[i].ifr_addr);
    // The kernel gives addresses in network order; ntohl converts them before ipText.
    std::string address = ipText(ntohl(a->sin_addr.s_addr));
    ifreq maskReq{};
    std::memcpy(maskReq.ifr_name, req.ifr_name, IFNAMSIZ);
    // A failed netmask query ends the scan; the adapters already collected are kept.
    if (ioctl(fd, SIOCGIFNETMASK, &maskReq) != 0) break;
    const sockaddr_in* m = reinterpret_cast<const sockaddr_in*>(&maskReq.ifr_netmask);
    std::string mask = ipText(ntohl(m->sin_addr.s_addr));
    // The list is created at the first adapter, so the result is null when the scan collects none.
    if (!list) list = new EvLib::AdapterList;
    // The index stored is the entry's position in the query answer, not the system interface index
    // that systemIndex returns.
    list->push_back(new iface_descr(i, name, address.c_str(), mask.c_str()));
  }
  ::close(fd);
  return list;
}

// The deleter frees each descriptor and then the vector; a null list gives an empty pointer.
std::shared_ptr<EvLib::AdapterList> owning(EvLib::AdapterList* list) {
  if (!list) return nullptr;
  return std::shared_ptr<EvLib::AdapterList>(list, [](EvLib::AdapterList* l) {
    for (iface_descr* a : *l) delete a;
    delete l;
  });
}

}  // namespace

std::shared_ptr<EvLib::AdapterList> EvLib::adapterList() {
  std::lock_guard<std::mutex> lock(m_adaptersLock);
  // The copy made under the lock stays valid after setAdapters replaces the list in the slot.
  return adaptersSlot();
}

std::shared_ptr<EvLib::AdapterList> EvLib::adapterListOrDetect() {
  std::shared_ptr<AdapterList> current = adapterList();
  if (current) return current;
  // The detection runs without the lock, so two threads may both query the adapters; only one list
  // is installed.
  std::shared_ptr<AdapterList> fresh = owning(queryAdapters());
  std::lock_guard<std::mutex> lock(m_adaptersLock);
  // A list another thread put in place meanwhile stays; ours is dropped
  // (after the lock is released).
  if (!adaptersSlot()) adaptersSlot() = fresh;
  current = adaptersSlot();
  return current;
}

void EvLib::setAdapters(AdapterList* list) {
  // Takes ownership of the raw list; null empties the slot.
  std::shared_ptr<AdapterList> fresh = owning(list);
  std::shared_ptr<AdapterList> old;
  {
    std::lock_guard<std::mutex> lock(m_adaptersLock);
    old.swap(adaptersSlot());
    adaptersSlot().swap(fresh);
  }
  // `old` goes here, outside the lock; snapshot holders keep it alive.
}

// Queries again and replaces the current list; a scan that finds nothing leaves the slot empty.
void EvLib::detectAvailableAdapters() { setAdapters(queryAdapters()); }


int EvLib::getConfiguredAdapters(std::vector<iface_descr*>** list, int* count) {
  std::shared_ptr<AdapterList> current = adapterListOrDetect();
  if (!current) {
    if (count) *count = 0;
    return EVLIB_ERROR_NO_ADAPTERS;
  }
  // The pointer handed out is kept alive only by the library's slot, so it lasts until setAdapters
  // or cleanup replaces the list.
  if (list) *list = current.get();
  if (count) *count = static_cast<int>(current->size());
  return EVLIB_OK;
}

int EvLib::enableBroadcast(int index, bool enabled) {
  std::shared_ptr<AdapterList> current = adapterList();
  // Does not trigger detection: with no list yet, every index is rejected.
  if (!current || index < 0 || index >= static_cast<int>(current->size())) return EVLIB_ERROR_WRONG_ARGUMENT;
  (*current)[static_cast<size_t>(index)]->enabled = enabled;
  return EVLIB_OK;
}

// ---------------------------------------------------------------------------
// Discovery

int EvLib::EnumerateDevices(unsigned int* count) {
  std::shared_ptr<AdapterList> adapters = adapterListOrDetect();
  if (!adapters || adapters->empty()) return EVLIB_ERROR_NO_ADAPTERS;
  // Earlier records are dropped even when this enumeration later fails.
  clearCameraList();
  std::vector<std::unique_ptr<partner_str>> replies;
  ReplyArea area;
  SendArea out;

  // 1. Broadcast collection.
  for (iface_descr* a : *adapters) {
    EvisionDiscoveryCommand cmd(true);
    cmd.getSendBytes(out.data());
    // The command is encoded before the skip, so out always holds a broadcast discovery command.
    if (!a->takesPartInBroadcast()) continue;
    int res = EVLIB_OK;
    // Each adapter gets a new socket, which unique_ptr destroys at the end of the iteration.
    std::unique_ptr<CommonSocketInterface> s(SocketFabric::createSocket(nullptr, m_defPort, &res));
    if (!s) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
    s->setReadTimeout(mDiscoveryTimeOut);
    if (mWithBind == 1) s->Bind(0, 0);
    prepareBroadcast(s.get(), a);
    // Each pass sends one broadcast and reads replies until a receive fails, e.g. three passes
    // give at most three broadcasts.
    for (int pass = 0; pass < mDiscoveryRetrys; ++pass) {
      if (s->sendBroadcast(a->broadcast, out.data(), 8) != EVLIB_OK) break;
      int r = EVLIB_OK;
      for (;;) {
        int len = kReplyCapacity;
        r = s->receive(area.data(), &len);
        if (r != EVLIB_OK) break;
        EvisionDiscoveryAcknowledge ack(area.data(), len);
        if (ack.getPackageStat() != EVLIB_OK) continue;
        std::string sender = ipText(s->lastSourceAddress());
        replies.emplace_back(new partner_str(a->index, a->name, a->broadcast, sender.c_str(), a->ip));
      }
      // Only a timeout leads on to another pass; any other receive error ends this adapter.
      if (r != EVLIB_ERROR_RECEIVE_TIMEOUT) break;
    }
  }

  // 2. A device seen several times on one adapter is kept once.
  std::vector<partner_str*> unique;
  // replies owns the entries and unique only borrows them; an entry counts as a duplicate when it
  // has the same device address and the same adapter address.
  for (auto& r : replies) {
    bool seen = false;
    for (partner_str* u : unique)
      if (std::strcmp(u->deviceIp, r->deviceIp) == 0 && std::strcmp(u->adapterIp, r->adapterIp) == 0) seen = true;
    if (!seen) unique.push_back(r.get());
  }

  // 3. Re-contact each device on its own.
  for (partner_str* r : unique) {
    int res = EVLIB_OK;
    // Each device gets its own socket, aimed at its address.
    std::unique_ptr<CommonSocketInterface> s(SocketFabric::createSocket(r->deviceIp, m_defPort, &res));
    if (!s) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
    s->setReadTimeout(mDiscoveryTimeOut);
    if (mWithBind == 1) s->Bind(0, 0);
    const unsigned int device = ipValue(r->deviceIp);
    EvisionDiscoveryCommand uni(false);
    uni.getSendBytes(out.data());
    // A failed send only warns; the wait for a reply happens anyway.
    if (s->send(out.data(), 8, r->adapterIndex) != EVLIB_OK) Warning(kSendWarning);
    bool reachable = false;
    int len = 0;
    // Only an answer from the address contacted counts.
    if (receiveFrom(s.get(), area, &len, device, mDiscoveryTimeOut) == EVLIB_OK) {
      reachable = true;
    } else {
      // Fallback: a broadcast through the adapter that saw the device. reachable stays false on
      // this path, so the record gets no control.
      std::unique_ptr<CommonSocketInterface> fb(SocketFabric::createSocket(nullptr, m_defPort, &res));
      if (!fb) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
      fb->setReadTimeout(mDiscoveryTimeOut);
      for (iface_descr* a : *adapters)
        if (a->index == r->adapterIndex) prepareBroadcast(fb.get(), a);
      EvisionDiscoveryCommand bc(true);
      bc.getSendBytes(out.data());
      // Any failure on this path drops the device with a warning instead of ending the
      // enumeration.
      if (fb->sendBroadcast(r->adapterBroadcast, out.data(), 8) != EVLIB_OK) {
        Warning(kSendWarning);
        continue;
      }
      if (receiveFrom(fb.get(), area, &len, device, mDiscoveryTimeOut) != EVLIB_OK) {
        Warning(kRecvWarning);
        continue;
      }
    }
    // The acknowledge is allocated on the heap because the record takes ownership of it; area is
    // reused for every device.
    EvisionDiscoveryAcknowledge* ack = new (std::nothrow) EvisionDiscoveryAcknowledge(area.data(), len);
    if (!ack) return EVLIB_ERROR_ALLOCATION;
    if (ack->getPackageStat() != EVLIB_OK) {
      Warning(kRecvWarning);
      delete ack;
      continue;
    }
    bool duplicate = false;
    // A device counts as listed already when a record has the same acknowledge and address on the
    // same adapter broadcast.
    for (EvisionCamera* c : m_cameras) {
      char* bcast = nullptr;
      if (c->equals(ack, r->deviceIp) && c->GetInterfaceBcast(&bcast) == EVLIB_OK &&
          std::strcmp(bcast, r->adapterBroadcast) == 0)
        duplicate = true;
    }
    // Records are made only for acknowledges in full form whose MAC carries the vendor prefix.
    if (duplicate || !hasVendorPrefix(*ack) || !ack->isFullForm()) {
      delete ack;
      continue;
    }
    int cres = EVLIB_OK;
    // The port comes from the socket that contacted the device directly, including on the fallback
    // path.
    EvisionCamera* cam = newRecord(r->deviceIp, r->adapterIndex, r->adapterName, r->adapterIp, r->adapterBroadcast,
                                   s->getPartnersPort(), ack, &cres);
    if (!cam) {
      delete ack;
      return EVLIB_ERROR_ALLOCATION;
    }
    bool ok = cres == EVLIB_OK;
    // On a directly reachable device, the current IP and mask registers are read through the new
    // record's own control channel; a failed read drops the record.
    if (ok && reachable) {
      int devIp = 0, devMask = 0;
      ok = cam->ReadRegister(GEV_REG_CURRENT_IP, &devIp) == EVLIB_OK &&
           cam->ReadRegister(GEV_REG_CURRENT_MASK, &devMask) == EVLIB_OK;
      reachable = inSubnet(devIp, devMask, r->adapterIp, r->adapterBroadcast);
    }
    // Releasing the record also deletes its acknowledge.
    if (!ok) {
      cam->releaseRef();
      continue;
    }
    cam->mPresent = 1;
    cam->mControlValid = reachable ? 1 : 0;
    m_cameras.push_back(cam);
  }

  // 4. One device seen through two adapters: keep the records that can control it.
  for (size_t i = 0; i < m_cameras.size(); ++i) {
    for (size_t j = i + 1; j < m_cameras.size(); ++j) {
      unsigned char a[6], b[6];
      // Records without a MAC are never compared.
      if (m_cameras[i]->GetMacAddress(a) != EVLIB_OK || m_cameras[j]->GetMacAddress(b) != EVLIB_OK) continue;
      if (std::memcmp(a, b, 6) != 0) continue;
      if (!m_cameras[i]->mControlValid)
        m_cameras[i]->mPresent = 0;
      else if (!m_cameras[j]->mControlValid)
        m_cameras[j]->mPresent = 0;
    }
  }
  // The records marked absent are released here, and the list keeps only the present ones.
  std::vector<EvisionCamera*> kept;
  for (EvisionCamera* c : m_cameras) {
    if (c->mPresent)
      kept.push_back(c);
    else
      c->releaseRef();
  }
  m_cameras.swap(kept);
  if (count) *count = static_cast<unsigned int>(m_cameras.size());
  return EVLIB_OK;
}

int EvLib::EnumerateDevicesPnP(std::vector<EvisionCamera*>* cameras) {
  SendArea out;
  std::shared_ptr<AdapterList> adapters;
  // A single broadcast per adapter on the shared PnP socket, without extra passes; the socket's
  // read timeout ends each adapter's collection.
  int res = preparePnp(out, &adapters);
  if (res != EVLIB_OK) return res;
  ReplyArea area;
  for (iface_descr* a : *adapters) {
    if (!a->takesPartInBroadcast()) continue;
    prepareBroadcast(m_pnp_sock, a);
    if (m_pnp_sock->sendBroadcast(a->broadcast, out.data(), 8) != EVLIB_OK) continue;
    for (;;) {
      int len = kReplyCapacity;
      if (m_pnp_sock->receive(area.data(), &len) != EVLIB_OK) break;
      EvisionDiscoveryAcknowledge ack(area.data(), len);
      if (ack.getPackageStat() != EVLIB_OK) continue;
      std::string sender = ipText(m_pnp_sock->lastSourceAddress());
      // Every record in cameras that matches the reply has mPresent set; nothing here clears it.
      bool known = false;
      if (cameras) {
        for (EvisionCamera* c : *cameras) {
          if (c->equals(&ack, sender.c_str())) {
            c->mPresent = 1;
            known = true;
          }
        }
      }
      // New records are made only when the caller passed a list, and only for acknowledges in full
      // form.
      if (known || !ack.isFullForm() || !cameras) continue;
      // A separate copy is made because the stack acknowledge ends with the iteration and the
      // record owns its acknowledge.
      auto* own = new (std::nothrow) EvisionDiscoveryAcknowledge(area.data(), len);
      if (!own) continue;
      int cres = EVLIB_OK;  // a record without control socket is still listed
      // mControlValid and mPresent are not set for records made here, and no register is read.
      EvisionCamera* cam = newRecord(sender.c_str(), a->index, a->name, a->ip, a->broadcast, m_defPort, own, &cres);
      if (!cam) {
        delete own;
        continue;
      }
      cameras->push_back(cam);
    }
  }
  return EVLIB_OK;
}

int EvLib::getConnectedIPs(std::vector<int>* addresses, int passes) {
  SendArea out;
  std::shared_ptr<AdapterList> adapters;
  int res = preparePnp(out, &adapters);
  if (res != EVLIB_OK) return res;
  ReplyArea area;
  for (iface_descr* a : *adapters) {
    if (!a->takesPartInBroadcast()) continue;
    prepareBroadcast(m_pnp_sock, a);
    // A pass count of 0 or less sends nothing for any adapter.
    for (int pass = 0; pass < passes; ++pass) {
      if (m_pnp_sock->sendBroadcast(a->broadcast, out.data(), 8) != EVLIB_OK) break;
      int r = EVLIB_OK;
      for (;;) {
        int len = kReplyCapacity;
        r = m_pnp_sock->receive(area.data(), &len);
        if (r != EVLIB_OK) break;
        EvisionDiscoveryAcknowledge ack(area.data(), len);
        // With a null list the replies are still read off the socket, so the passes keep their
        // timing.
        if (ack.getPackageStat() != EVLIB_OK || !addresses) continue;
        int sender = static_cast<int>(m_pnp_sock->lastSourceAddress());
        bool have = false;
        // Linear search, so each sender address appears once in the list.
        for (int x : *addresses) have = have || x == sender;
        if (!have) addresses->push_back(sender);
      }
      if (r != EVLIB_ERROR_RECEIVE_TIMEOUT) break;
    }
  }
  return EVLIB_OK;
}

int EvLib::findSpecificCamera(unsigned int address, EvisionCamera** out) {
  // Runs without the system's discovery lock: the snapshot keeps the
  // adapters that `order` points to.
  std::shared_ptr<AdapterList> adapters = adapterListOrDetect();
  if (!adapters || adapters->empty()) return EVLIB_ERROR_NO_ADAPTERS;
  if (!m_pnp_sock) init();
  if (!m_pnp_sock) return EVLIB_ERROR_SYSTEM_CALL;

  std::vector<iface_descr*> order;
  iface_descr* home = nullptr;
  for (iface_descr* a : *adapters) {
    unsigned int ai = ipValue(a->ip), am = ipValue(a->mask);
    if (ai != 0 && am != 0 && ((address ^ ai) & am) == 0) {
      home = a;
      break;
    }
  }
  if (home) {
    order.push_back(home);
    if (home != adapters->back())
      for (iface_descr* a : *adapters) order.push_back(a);
  } else {
    // With no home adapter, every adapter is tried in list order.
    order = *adapters;
  }

  const std::string wanted = ipText(address);
  // Shared by all adapters: once any broadcast draws an answer, the flag stays false for the
  // adapters tried after it.
  bool reachable = true;
  ReplyArea area;
  SendArea buf;
  for (iface_descr* a : order) {
    // Adapters with address 0 or mask 0 are skipped.
    if (ipValue(a->ip) == 0 || ipValue(a->mask) == 0) continue;
    EvisionDiscoveryCommand cmd(false);
    int res = EVLIB_OK;
    std::unique_ptr<CommonSocketInterface> s(SocketFabric::createSocket(wanted.c_str(), m_defPort, &res));
    if (!s) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
    s->setReadTimeout(mDiscoveryTimeOut);
    if (mWithBind == 1) s->Bind(0, 0);
    cmd.getSendBytes(buf.data());
    if (s->send(buf.data(), 8, a->index) != EVLIB_OK) Warning(kSendWarning);
    int len = 0;
    // If no unicast reply arrives from the address, the same socket broadcasts through this
    // adapter.
    if (receiveFrom(s.get(), area, &len, address, mDiscoveryTimeOut) != EVLIB_OK) {
      EvisionDiscoveryCommand bc(true);
      bc.getSendBytes(buf.data());
      prepareBroadcast(s.get(), a);
      if (s->sendBroadcast(a->broadcast, buf.data(), 8) != EVLIB_OK) {
        Warning(kSendWarning);
        continue;
      }
      // Any answer to the broadcast means the device is not reachable
      // directly; a silent fallback leaves the flag for the next adapter.
      bool answered = false;
      int rr = receiveFrom(s.get(), area, &len, address, mDiscoveryTimeOut, &answered);
      if (answered) reachable = false;
      if (rr != EVLIB_OK) {
        Warning(kRecvWarning);
        continue;
      }
    }
    auto* ack = new (std::nothrow) EvisionDiscoveryAcknowledge(area.data(), len);
    if (!ack) return EVLIB_ERROR_ALLOCATION;
    if (ack->getPackageStat() != EVLIB_OK) {
      Warning(kRecvWarning);
      delete ack;
      continue;
    }
    // A reply whose MAC lacks the vendor prefix ends the whole search with
    // EVLIB_ERROR_SYSTEM_CALL.
    if (!hasVendorPrefix(*ack)) {
      delete ack;
      return EVLIB_ERROR_SYSTEM_CALL;
    }
    // An acknowledge in short form makes the search move to the next adapter.
    if (!ack->isFullForm()) {
      delete ack;
      continue;
    }
    // A record from an earlier adapter, or one the caller passed in, is released before it is
    // replaced.
    if (out && *out) {
      (*out)->releaseRef();
      *out = nullptr;
    }
    int cres = EVLIB_OK;
    EvisionCamera* cam = newRecord(wanted.c_str(), a->index, a->name, a->ip, a->broadcast, m_defPort, ack, &cres);
    if (!cam) {
      delete ack;
      return EVLIB_ERROR_ALLOCATION;
    }
    if (reachable) {
      int devIp = 0, devMask = 0;
      cam->ReadRegister(GEV_REG_CURRENT_IP, &devIp);
      cam->ReadRegister(GEV_REG_CURRENT_MASK, &devMask);
      if (!inSubnet(devIp, devMask, a->ip, a->broadcast)) reachable = false;
    }
    // The flags are set only when the record's construction reported OK.
    if (cres == EVLIB_OK) {
      cam->mControlValid = reachable ? 1 : 0;
      cam->mPresent = 1;
    }
    if (out) *out = cam;
    else cam->releaseRef();
    // The search stops at the first record that is present and has control; otherwise a later
    // adapter can replace it.
    if (out && *out && (*out)->mPresent && (*out)->mControlValid) break;
  }
  // OK whenever a record is handed out, even one without control.
  return out && *out ? static_cast<int>(EVLIB_OK) : static_cast<int>(EVLIB_ERROR_CONTROL_CHANNEL_INVALID);
}
