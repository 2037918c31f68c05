// Stream channels of a device record and their receive threads.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include "ethcam/transport/EvisionCamera.h"
#include "ethcam/transport/StreamHandler.h"

namespace {

constexpr int kStreamArea = 16384;
// Datagrams fetched per system call by the stream socket.
constexpr int kReceiveBatch = 64;

unsigned int regSCP(int c) { return 0x0D00u + 0x40u * static_cast<unsigned int>(c); }
unsigned int regSCDA(int c) { return 0x0D18u + 0x40u * static_cast<unsigned int>(c); }

// One multicast range, for both keeping SCDA and joining.
bool isMulticast(unsigned int a) { return a >= 0xE0000001u && a <= 0xEFFFFFFFu; }

}  // namespace

int EvisionCamera::OpenStream(int channel, BufferContainer** table, unsigned int count,
                              unsigned int packetSize, unsigned int timeout) {
  mStreamPacketSize = packetSize & 0xFFFF;
  if (channel < 0 || channel > 511) return EVLIB_ERROR_INVALID_VALUE;
  for (StreamInfo* si : mStreams)
    if (si->mChannel == static_cast<unsigned int>(channel)) return EVLIB_ERROR_STREAM_IN_USE;

  int res = EVLIB_OK;
  std::unique_ptr<CommonSocketInterface> sock(SocketFabric::createSocket(mLocalIpAddress.c_str(), 0, &res));
  if (!sock) return res == EVLIB_OK ? static_cast<int>(EVLIB_ERROR_SOCKET_NOT_INITIALIZED) : res;

  if (count > 0 && table) {
    for (unsigned int i = 0; i < count; ++i) {
      BufferContainer* c = table[i];
      if (!c) continue;
      c->mBlockTimeout = timeout;
      c->mPayloadPerPacket = packetSize > 36 ? packetSize - 36 : 0;
      if (channel == 1 || c->getState() != CONTAINER_DELIVERED) c->setState(CONTAINER_FREE);
    }
  }

  int scp = 0, scda = 0;
  res = ReadRegister(static_cast<int>(regSCP(channel)), &scp);
  if (res != EVLIB_OK) return res;
  res = ReadRegister(static_cast<int>(regSCDA(channel)), &scda);
  if (res != EVLIB_OK) return res;
  const unsigned int dest = static_cast<unsigned int>(scda);
  unsigned int local = 0;
  EvLib::ipStringToInt(mLocalIpAddress.c_str(), &local);
  if (!isMulticast(dest)) {
    res = WriteRegister(static_cast<int>(regSCDA(channel)), static_cast<int>(local), nullptr);
    if (res != EVLIB_OK) return res;
    res = sock->Bind(static_cast<unsigned short>(scp & 0xFFFF), local);
    if (res != EVLIB_OK) return res;
  } else {
    unsigned short port = static_cast<unsigned short>(scp & 0xFFFF);
    if (port == 0) port = static_cast<unsigned short>(mStreamPort);
    res = sock->joinMulticastGroup(port, dest);
    if (res != EVLIB_OK) return res;
  }
  sock->getLocalPort(&res);
  if (res != EVLIB_OK) return res;
  sock->setReceiveBatch(kReceiveBatch);
  // Room for two blocks: a camera sends a block as one burst, and while the
  // stream thread finishes the block before it the socket holds the next.
  // (Set only now: a port search above may have made a fresh socket.)
  uint64_t blockBytes = 0;
  for (unsigned int i = 0; table && i < count; ++i)
    if (table[i] && table[i]->mDataSize > blockBytes) blockBytes = table[i]->mDataSize;
  const int asked = static_cast<int>(std::min<uint64_t>(
      EVLIB_STREAM_RCVBUF_CAP, std::max<uint64_t>(EVLIB_SOCKET_RCVBUF, 2 * blockBytes)));
  int granted = 0;
  sock->setReceiveBufferSize(asked, &granted);

  StreamInfo* si = new (std::nothrow) StreamInfo;
  if (!si) return EVLIB_ERROR_ALLOCATION;
  si->mDevice = this;
  si->mChannel = static_cast<unsigned int>(channel);
  si->mSocket = sock.get();
  si->mHandler = nullptr;
  si->mKeepRunning = true;
  si->mThreadRunning = true;
  si->mReceiveBufferAsked = asked;
  si->mReceiveBufferGranted = granted;
  try {
    si->mReceiveThread = std::thread([si] { EvisionCamera::handleStream(si); });
  } catch (const std::system_error&) {
    si->mSocket = nullptr;
    delete si;
    return EVLIB_ERROR_SYSTEM_CALL;
  }
  si->mThreadId = si->mReceiveThread.get_id();
  sock.release();
  mStreams.push_back(si);
  return EVLIB_OK;
}

int EvisionCamera::AddStreamHandler(int channel, EvisionStreamHandler* handler) {
  StreamInfo* si = nullptr;
  for (StreamInfo* s : mStreams)
    if (s->mChannel == static_cast<unsigned int>(channel)) si = s;
  if (!si) return EVLIB_ERROR_STREAM_NOT_IN_USE;
  if (!handler) return EVLIB_ERROR_WRONG_ARGUMENT;
  {
    std::lock_guard<std::mutex> lock(si->mHandlerMutex);
    if (si->mHandler == handler) return EVLIB_ERROR_HANDLER_IN_USE;
  }
  handler->setMtu(static_cast<int>(mStreamPacketSize));
  handler->initialize();
  handler->StreamStart(channel, this);
  {
    std::lock_guard<std::mutex> lock(si->mHandlerMutex);
    si->mHandler = handler;
  }
  int port = 0;
  char* model = nullptr;
  bool wrz = mDiscoveryAck && mDiscoveryAck->GetModelName(&model) == EVLIB_OK && model &&
             std::strstr(model, "WRZ") != nullptr;
  if (!wrz) {
    int res = ReadRegister(static_cast<int>(regSCP(channel)), &port);
    if (res != EVLIB_OK) return res;
  }
  if ((port & 0xFFFF) != 0) return EVLIB_OK;
  int res = EVLIB_OK;
  unsigned short local = si->mSocket->getLocalPort(&res);
  res = WriteRegister(static_cast<int>(regSCP(channel)), local, nullptr);
  if (res != EVLIB_OK) return res;
  mStreamPort = local;
  return EVLIB_OK;
}

int EvisionCamera::RemoveStreamHandler(int channel, EvisionStreamHandler* handler) {
  for (StreamInfo* si : mStreams) {
    if (si->mChannel != static_cast<unsigned int>(channel)) continue;
    std::lock_guard<std::mutex> lock(si->mHandlerMutex);
    if (si->mHandler != handler) return EVLIB_ERROR_HANDLER_NOT_ADDED;
    si->mHandler = nullptr;
    return EVLIB_OK;
  }
  return EVLIB_ERROR_STREAM_NOT_IN_USE;
}

int EvisionCamera::CloseStream(int channel) {
  auto it = std::find_if(mStreams.begin(), mStreams.end(),
                         [&](StreamInfo* s) { return s->mChannel == static_cast<unsigned int>(channel); });
  // A stop from the channel's own thread (an image callback) cannot join that
  // thread: refuse before touching anything.
  if (it != mStreams.end() && (*it)->mThreadId == std::this_thread::get_id()) return EVLIB_ERROR_THREAD;
  if (channel >= 0 && channel <= 511) WriteRegister(static_cast<int>(regSCP(channel)), 0, nullptr);
  if (it == mStreams.end()) return EVLIB_ERROR_STREAM_NOT_IN_USE;
  StreamInfo* si = *it;
  mStreams.erase(it);
  int result = EVLIB_OK;
  si->mKeepRunning = false;
  if (si->mReceiveThread.joinable()) {
    si->mReceiveThread.join();
  } else {
    result = EVLIB_ERROR_THREAD;
  }
  delete si->mSocket;
  delete si;
  return result;
}

namespace {

// The datagram areas of the batch receive, one per slot, each as long as the
// receive area less its headroom.
constexpr int kSlotArea = kStreamArea - EVLIB_RECV_HEADROOM;

bool placingHandler(StreamInfo* si) {
  std::lock_guard<std::mutex> lock(si->mHandlerMutex);
  auto* bh = dynamic_cast<EvisionBlockHandler*>(si->mHandler);
  return bh && bh->mDirectPlacement;
}

}  // namespace

// One batch: wait for datagrams without the handler lock, then under it
// plan where their payloads go, take what is queued and hand it over.
// EVLIB_ERROR_NOT_IMPLEMENTED when the socket has no batch receive.
int EvisionCamera::receiveBatch(StreamInfo* si, StreamSlot* slots, unsigned char* areas) {
  EvisionCamera* dev = si->mDevice;
  int res = si->mSocket->waitReceive();
  if (res == EVLIB_ERROR_NOT_IMPLEMENTED) return res;
  int count = 0, received = 0;
  {
    std::lock_guard<std::mutex> lock(si->mHandlerMutex);
    EvisionStreamHandler* h = si->mHandler;
    auto* bh = dynamic_cast<EvisionBlockHandler*>(h);
    if (res == EVLIB_OK) {
      for (int k = 0; k < EvisionBlockHandler::kMaxBatch; ++k) {
        slots[k] = StreamSlot{};
        slots[k].area = areas + static_cast<size_t>(k) * kSlotArea;
        slots[k].areaLength = kSlotArea;
      }
      count = bh && bh->mDirectPlacement ? bh->planBatch(slots, EvisionBlockHandler::kMaxBatch)
                                         : EvisionBlockHandler::kMaxBatch;
      res = si->mSocket->receiveSlots(slots, count, &received);
    }
    if (!h) return res;  // without a handler the datagrams are dropped
    const int channel = static_cast<int>(si->mChannel);
    const unsigned int device = dev->deviceAddress();
    // The handler is the camera's code: nothing it throws may end the thread
    // (and with it the process).
    try {
      if (res != EVLIB_OK || received == 0) {
        h->handlePacket(channel, nullptr, 0, dev);
      } else if (bh) {
        bh->handleBatch(slots, received, device, channel, dev, &si->mForeignDatagrams);
      } else {
        for (int k = 0; k < received; ++k) {
          if (slots[k].source != device) {
            ++si->mForeignDatagrams;
            continue;
          }
          h->handlePacket(channel, slots[k].area, slots[k].length, dev);
        }
      }
    } catch (...) {
      EvLib::Abort("stream thread: the stream handler threw");
    }
  }
  // A thin batch right after a wake-up means the sender is in the middle of
  // a burst: let it land rather than waking once per datagram.
  if (res == EVLIB_OK && count > 1 && received < count / 2) std::this_thread::sleep_for(std::chrono::microseconds(400));
  return res;
}

int EvisionCamera::handleStream(void* arg) {
  StreamInfo* si = static_cast<StreamInfo*>(arg);
  EvisionCamera* dev = si->mDevice;
  std::unique_ptr<unsigned char[]> area(new (std::nothrow) unsigned char[kStreamArea]);
  if (!area) {
    EvLib::Abort("stream thread: no receive area");
    si->mThreadRunning = false;
    return 0;
  }
  unsigned char* data = area.get() + EVLIB_RECV_HEADROOM;
  const unsigned int device = dev->deviceAddress();
  // Batch receive: allocated once, on the first batch.
  std::unique_ptr<unsigned char[]> areas;
  StreamSlot slots[EvisionBlockHandler::kMaxBatch];
  bool batches = true;

  while (si->mKeepRunning) {
    {
      std::lock_guard<std::mutex> lock(si->mHandlerMutex);
      if (si->mHandler) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  while (si->mKeepRunning) {
    // A first resend wait of 0 (request at once) must not turn the wait for
    // packets into a busy loop: at least 1 ms.
    const uint32_t tick = dev->mFirstResendWaitTime ? dev->mFirstResendWaitTime : 1;
    si->mSocket->setReadTimeout(static_cast<int>(tick));
    if (batches && placingHandler(si)) {
      if (!areas)
        areas.reset(new (std::nothrow) unsigned char[static_cast<size_t>(EvisionBlockHandler::kMaxBatch) * kSlotArea]);
      if (areas && receiveBatch(si, slots, areas.get()) != EVLIB_ERROR_NOT_IMPLEMENTED) continue;
      batches = false;
    }
    int len = kStreamArea - EVLIB_RECV_HEADROOM;
    unsigned char* packetData = data;
    int res = si->mSocket->receiveView(&packetData, &len);
    if (res == EVLIB_ERROR_NOT_IMPLEMENTED) {
      packetData = data;
      len = kStreamArea - EVLIB_RECV_HEADROOM;
      res = si->mSocket->receive(data, &len);
    } else if (res == EVLIB_OK && len > kStreamArea - EVLIB_RECV_HEADROOM) {
      len = kStreamArea - EVLIB_RECV_HEADROOM;  // as long as the receive area holds
    }
    bool packet = res == EVLIB_OK;
    if (packet && si->mSocket->lastSourceAddress() != device) {
      // Stream packets count only from the device.
      ++si->mForeignDatagrams;
      packet = false;
    }
    std::lock_guard<std::mutex> lock(si->mHandlerMutex);
    if (!si->mHandler) continue;
    // The handler is the camera's code: nothing it throws may end the thread
    // (and with it the process).
    try {
      if (packet)
        si->mHandler->handlePacket(static_cast<int>(si->mChannel), packetData, len, dev);
      else
        si->mHandler->handlePacket(static_cast<int>(si->mChannel), nullptr, 0, dev);
    } catch (...) {
      EvLib::Abort("stream thread: the stream handler threw");
    }
  }
  si->mThreadRunning = false;
  return 0;
}

BufferContainer* EvisionCamera::CreateBufferTable(int size, int count) {
  if (count < 0 || size < 0) return nullptr;
  SocketFabric::SocketType t = SocketFabric::getDefaultSocketType();
  if (t == SocketFabric::SOCKET_TYPE_FILTER || t == SocketFabric::SOCKET_TYPE_FILTER_STREAM) return nullptr;
  BufferContainer* table = new (std::nothrow) BufferContainer[static_cast<size_t>(count)];
  if (!table) return nullptr;
  for (int i = 0; i < count; ++i) {
    table[i].mData = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!table[i].mData) {
      for (int j = 0; j < i; ++j) delete[] table[j].mData;
      delete[] table;
      return nullptr;
    }
    table[i].mDataSize = static_cast<uint32_t>(size);
  }
  return table;
}

bool EvisionCamera::getStreamReceiveBuffer(int channel, int* asked, int* granted) {
  for (StreamInfo* s : mStreams) {
    if (s->mChannel != static_cast<unsigned int>(channel)) continue;
    if (asked) *asked = s->mReceiveBufferAsked;
    if (granted) *granted = s->mReceiveBufferGranted;
    return true;
  }
  return false;
}

uint32_t EvisionCamera::getForeignDatagrams(int channel) {
  for (StreamInfo* s : mStreams)
    if (s->mChannel == static_cast<unsigned int>(channel)) return s->mForeignDatagrams;
  return 0;
}
