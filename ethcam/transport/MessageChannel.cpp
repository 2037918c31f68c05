// The GVCP message channel: events the device sends on its own.
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "ethcam/transport/ByteIO.h"
#include "ethcam/transport/EvisionCamera.h"

namespace {
// One multicast range, for both keeping MCDA and joining.
bool isMulticast(unsigned int a) { return a >= 0xE0000001u && a <= 0xEFFFFFFFu; }
}  // namespace

// Opens the channel in a fixed order: it reads MCP, makes a socket whose partner is the local
// adapter address, and then either joins the multicast group found in MCDA or points MCDA at the
// local address and binds. When the MCP port is 0, it also writes the time-out and retry values
// and the socket's own port to the device. The first failing status is returned. The unique_ptr
// frees the socket on each early return.
int EvisionCamera::OpenMsgChannel(unsigned int timeout, unsigned int retries) {
  // Reopening closes the old channel first, and that close also writes 0 to MCP.
  if (mMsgSocket) CloseMsgChannel();
  std::lock_guard<std::recursive_mutex> lock(mMsgMutex);
  int mcp = 0;
  int res = ReadRegister(GEV_REG_MCP, &mcp);
  if (res != EVLIB_OK) return res;
  std::unique_ptr<CommonSocketInterface> sock(SocketFabric::createSocket(mLocalIpAddress.c_str(), 0, &res));
  // createSocket can return null while leaving res at EVLIB_OK (the filter-stream type does this),
  // so that case is reported as a socket that is not initialized.
  if (!sock) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;
  int mcda = 0;
  res = ReadRegister(GEV_REG_MCDA, &mcda);
  if (res != EVLIB_OK) return res;
  const unsigned int dest = static_cast<unsigned int>(mcda);
  unsigned int local = 0;
  EvLib::ipStringToInt(mLocalIpAddress.c_str(), &local);
  const unsigned short port = static_cast<unsigned short>(mcp & 0xFFFF);
  if (isMulticast(dest)) {
    // With MCP port 0, the join uses mMsgPort, the port kept from an earlier open.
    sock->joinMulticastGroup(port ? port : static_cast<unsigned short>(mMsgPort), dest);
  } else {
    res = WriteRegister(GEV_REG_MCDA, static_cast<int>(local), nullptr);
    if (res != EVLIB_OK) return res;
    // Binding to the local adapter address is tried first, and a failure there falls back to the
    // wildcard address.
    if (sock->Bind(port, local) != EVLIB_OK) sock->Bind(port, 0);
  }
  // Port 0 in MCP means the device has no destination port yet, so the socket's own port is
  // written to it.
  if (port == 0) {
    res = WriteRegister(0x0B14, static_cast<int>(timeout), nullptr);
    if (res == EVLIB_OK) res = WriteRegister(0x0B18, static_cast<int>(retries), nullptr);
    int portRes = EVLIB_OK;
    unsigned short localPort = sock->getLocalPort(&portRes);
    if (res == EVLIB_OK) res = portRes;
    if (res == EVLIB_OK) res = WriteRegister(GEV_REG_MCP, localPort, nullptr);
    if (res != EVLIB_OK) return res;
    mMsgPort = localPort;
  }
  // A 10 ms read time-out keeps each receive call short.
  sock->setReadTimeout(10);
  // The channel takes ownership of the socket only once every step has succeeded.
  mMsgSocket = sock.release();
  return EVLIB_OK;
}

int EvisionCamera::ReceiveFromMsgChannel(unsigned char* buffer, int* length) {
  std::lock_guard<std::recursive_mutex> lock(mMsgMutex);
  if (!mMsgSocket) {
    // The short sleep keeps a caller's polling loop from spinning while no channel is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  }
  if (!buffer || !length || *length < 0) return EVLIB_ERROR_WRONG_ARGUMENT;
  int res = mMsgSocket->receive(buffer, length);
  if (res != EVLIB_OK) return res;
  // Messages count only from the device.
  if (mMsgSocket->lastSourceAddress() != mDeviceAddress) return GEV_STATUS_NO_MSG;
  evlib::ByteReader r(buffer, static_cast<size_t>(*length));
  // Example: a 20-byte datagram is accepted only if the value at offset 4 is 12 and byte 0 is
  // 0x42.
  if (r.size() < 8 || r.u8(0) != 0x42 || r.u16(4) + 8u != r.size()) return GEV_STATUS_NO_MSG;
  const uint16_t id = r.u16(6);
  int result = EVLIB_OK;
  // Only the last id is stored, so a repeat is caught only when it directly follows its first
  // copy.
  if (id == mLastMsgRequestId)
    result = GEV_STATUS_NO_MSG;  // a repeat: acknowledged again below
  else
    mLastMsgRequestId = id;
  // A value of 1 in byte 1 asks for an acknowledgement.
  if (r.u8(1) == 1) {
    // Headroom is reserved before the ack because a raw socket writes its UDP header into the 8
    // bytes before the data.
    unsigned char ack[EVLIB_SEND_HEADROOM + 8];
    evlib::ByteWriter w(ack + EVLIB_SEND_HEADROOM, 8);
    w.u16(0, 0);
    // Example: a value of 0x00C0 at offset 2 gives 0x00C1 in the ack.
    w.u16(2, static_cast<uint16_t>(r.u16(2) + 1));
    w.u16(4, 0);
    w.u16(6, id);
    char text[16];
    unsigned int src = mMsgSocket->lastSourceAddress();
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", src >> 24, (src >> 16) & 0xFF, (src >> 8) & 0xFF, src & 0xFF);
    // The ack goes back to the sender's address and port, which replace the socket's partner.
    mMsgSocket->setPartnersIPAddress(text);
    mMsgSocket->setPartnersPort(mMsgSocket->lastSourcePort());
    mMsgSocket->send(ack + EVLIB_SEND_HEADROOM, 8, mAdapterIndex);
  }
  return result;
}

int EvisionCamera::CloseMsgChannel() {
  std::lock_guard<std::recursive_mutex> lock(mMsgMutex);
  if (!mMsgSocket) return EVLIB_ERROR_SOCKET_NOT_INITIALIZED;
  // The socket is deleted even when the MCP write fails, but it is closed only after that write
  // succeeds. The write's status is returned.
  int res = WriteRegister(GEV_REG_MCP, 0, nullptr);
  if (res == EVLIB_OK) mMsgSocket->closeSocket();
  delete mMsgSocket;
  mMsgSocket = nullptr;
  return res;
}
