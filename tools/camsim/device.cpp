// camsim's register and memory space.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "camsim.h"
#include "genicam.h"
#include "registers.h"
#include "wire.h"

namespace camsim {

namespace {
// Copies at most width bytes of s and zero-fills the rest of the field, so a text exactly width
// long carries no terminating zero, and a longer one is cut.
void putText(std::vector<uint8_t>& mem, uint32_t address, const std::string& s, size_t width)
{
    size_t n = std::min(s.size(), width);
    std::memcpy(mem.data() + address, s.data(), n);
    std::memset(mem.data() + address + n, 0, width - n);
}
// Reinterprets the float's four bytes as an integer; the AcquisitionFrameRate register holds
// floats in this form.
uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float bitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

uint32_t Camera::raw32(uint32_t a) const
{
    // The bootstrap area starts at address 0, so only its end is checked; an address outside both
    // areas reads 0 here, and setRaw32 drops the write.
    if (a + 4 <= reg::BootstrapEnd) return getBe32(mBoot.data() + a);
    if (a >= reg::DeviceBase && a + 4 <= reg::DeviceEnd) return getBe32(mDev.data() + (a - reg::DeviceBase));
    return 0;
}

void Camera::setRaw32(uint32_t a, uint32_t v)
{
    if (a + 4 <= reg::BootstrapEnd) putBe32(mBoot.data() + a, v);
    else if (a >= reg::DeviceBase && a + 4 <= reg::DeviceEnd) putBe32(mDev.data() + (a - reg::DeviceBase), v);
}

void Camera::setUrls()
{
    char plain[128], zipped[128];
    // Each URL names the file, then its address and byte size in hex; for example, an XML of
    // 0x1A2B bytes gives "Local:camsim.xml;<XmlBase>;1A2B".
    std::snprintf(plain, sizeof plain, "Local:%s;%X;%zX", mXmlName.c_str(), reg::XmlBase, mXml.size());
    std::snprintf(zipped, sizeof zipped, "Local:%s;%X;%zX", mZipName.c_str(), reg::ZipBase, mZip.size());
    // With firstUrl set to "zip", the archive goes into the first 512-byte URL field and the plain
    // XML into the second; any other value keeps the plain XML first.
    bool zipFirst = mOpt.firstUrl == "zip";
    putText(mBoot, reg::FirstUrl, zipFirst ? zipped : plain, 512);
    putText(mBoot, reg::SecondUrl, zipFirst ? plain : zipped, 512);
}

void Camera::initRegisters()
{
    // Both areas start all zero, so any register not set below reads 0.
    mBoot.assign(reg::BootstrapEnd, 0);
    mDev.assign(reg::DeviceEnd - reg::DeviceBase, 0);
    description::Options describe;
    describe.formats = mOpt.formats;
    describe.regionStep = mOpt.regionStep;
    describe.gevNodes = mOpt.gevNodes;
    describe.payloadFanOut = mOpt.hostile.payloadFanOut;
    // The ZIP is built from the same text as mXml, so both URLs serve the same description.
    std::string xml = genicamXml(describe);
    mXml.assign(xml.begin(), xml.end());
    mXmlName = "camsim.xml";
    mZipName = "camsim.zip";
    mZip = zipSingleFile(mXmlName, xml);

    // Major version in the high 16 bits and minor in the low 16.
    setRaw32(reg::Version, mOpt.gevMajor << 16 | mOpt.gevMinor);
    // Bit 31: big-endian device; low byte 1: UTF-8 texts.
    setRaw32(reg::DeviceMode, (mOpt.littleEndian ? 0u : 0x80000000u) | 1u);
    setRaw32(reg::IpConfigOptions, 0x7);    // persistent, DHCP, link-local
    setRaw32(reg::IpConfigCurrent, 0x4);    // link-local
    putText(mBoot, reg::ManufacturerName, "Korva", 32);
    putText(mBoot, reg::ModelName, "camsim", 32);
    putText(mBoot, reg::DeviceVersion, mOpt.deviceVersion, 32);
    putText(mBoot, reg::ManufacturerInfo, manufacturerInfo(mOpt), 48);
    putText(mBoot, reg::SerialNumber, mOpt.serial, 16);
    putText(mBoot, reg::UserName, mOpt.userName, 16);
    setUrls();
    setRaw32(reg::NumInterfaces, static_cast<uint32_t>(mIfaces.size()));
    setRaw32(reg::NumMessageChannels, 1);
    setRaw32(reg::NumStreamChannels, 1);
    setRaw32(reg::NumActionSignals, reg::kActionSignals);
    setRaw32(reg::NumActiveLinks, 1);
    // Capabilities given in the options replace the default set whole; the serial-number bit is
    // then removed separately when serialCapability is off, even from a given set.
    mCapability = mOpt.capabilitiesGiven ? mOpt.capabilities
                                         : cap::Concatenation | cap::WriteMem | cap::PacketResend | cap::PendingAck |
                                               cap::Action | cap::Event | cap::CcpApplicationPort | cap::SerialNumber;
    if (!mOpt.serialCapability) mCapability &= ~cap::SerialNumber;
    setRaw32(reg::GvcpCapability, mCapability);
    setRaw32(reg::HeartbeatTimeout, 3000);
    setRaw32(reg::TickFrequencyHigh, 0);
    setRaw32(reg::TickFrequencyLow, 1000000000);   // time stamps in ns
    setRaw32(reg::PendingTimeout, 1000);
    setRaw32(reg::Mctt, 300);
    setRaw32(reg::Mcrc, 3);
    // Bit 30 is the do-not-fragment flag (see the Scps0 write case); the low 16 bits hold the
    // packet size.
    setRaw32(reg::Scps0, 0x40000000u | (mOpt.packetSize & 0xFFFF));
    setRaw32(reg::Scc0, 0);
    // Each action signal has a 16-byte block, and the mask sits at the same offset in every block.
    for (uint32_t i = 0; i < reg::kActionSignals; ++i) setRaw32(reg::ActionGroupMask0 + 16 * i, 0);

    setRaw32(reg::Width, mOpt.width);
    setRaw32(reg::Height, mOpt.height);
    // The maxima are at least 4096, or the start size if that is larger, so the start geometry
    // always fits.
    setRaw32(reg::WidthMax, std::max(4096u, mOpt.width));
    setRaw32(reg::HeightMax, std::max(4096u, mOpt.height));
    setRaw32(reg::PixelFormat, findPixelFormat(mOpt.pixelFormat.c_str())->code);
    setRaw32(reg::AcquisitionFrameRate, floatBits(static_cast<float>(mOpt.fps)));
    setRaw32(reg::ChunkModeActive, mOpt.chunkMode ? 1 : 0);
    // Must come after width, height, format and chunk mode are set, since the payload size is
    // computed from them.
    updatePayloadSize();

    // The rows past the base block: start values and selector banks.
    mRows.clear();
    mSelected.clear();
    mSelectorsOf.clear();
    mBanks.clear();
    // Only rows inside the generic device range get storage here. A row with offsetEntries N owns
    // N consecutive 32-bit registers, each mapped to the same row and given its start value; a row
    // with zero entries gets no register.
    for (const description::Row& r : description::allRows()) {
        if (r.address < reg::GenericBegin || r.address >= reg::DeviceEnd) continue;
        for (unsigned i = 0; i < r.offsetEntries; ++i) {
            mRows[r.address + 4 * i] = &r;
            setRaw32(r.address + 4 * i, description::startBits(r));
        }
    }
    // A missing row gives address 0; triggerMode and readRegister treat 0 as "no such register".
    auto addressOf = [](const char* name) {
        const description::Row* r = description::findRow(name);
        return r ? r->address : 0u;
    };
    mTriggerModeAddress = addressOf("TriggerMode");
    mTriggerSoftwareAddress = addressOf("TriggerSoftware");
    mFrameCounterAddress = addressOf("FrameCounter");
    mUserSetLoadAddress = addressOf("UserSetLoad");
    mUserSetSelectorAddress = addressOf("UserSetSelector");
    mTestImageAddress = addressOf("TestImageSelector");
    // Links each row to its selectors, provided the selector row has a register of its own. A row
    // with selectors then gets its start value recomputed from the current value of its last
    // selector.
    for (const auto& [address, row] : mRows) {
        for (const auto& name : row->selectors) {
            const description::Row* selector = description::findRow(name);
            if (!selector || !mRows.count(selector->address)) continue;
            mSelected[selector->address].push_back(row);
            mSelectorsOf[address].push_back(selector->address);
        }
        if (!mSelectorsOf[address].empty())
            setRaw32(address, description::startBits(*row, raw32(mSelectorsOf[address].back())));
    }
}

// The manufacturer information: the text, and the platform marker behind it
// within the 48 bytes (the text is cut to make room).
std::string manufacturerInfo(const Options& o)
{
    if (!o.platformMarker) return o.manufacturerInfo;
    // Leaves room for one space and the marker: with a 10-character marker, room is 37, and 37 + 1
    // + 10 fills the 48 bytes exactly.
    const size_t room = 48 - (sizeof kPlatformMarker - 1) - 1;
    std::string text = o.manufacturerInfo.substr(0, room);
    return text.empty() ? kPlatformMarker : text + " " + kPlatformMarker;
}

// The Default set restores the geometry and format camsim started with; the
// other sets hold nothing saved.
uint16_t Camera::loadUserSet()
{
    // Any set other than 0 (Default) is accepted and logged, and nothing changes.
    if (raw32(mUserSetSelectorAddress) != 0) {
        logLine("  user set " + std::to_string(raw32(mUserSetSelectorAddress)) + " holds nothing saved");
        return status::Success;
    }
    // The same lock that guards the geometry writes in writeRegister.
    if (mAcquiring || raw32(reg::TLParamsLocked)) return status::AccessDenied;
    setRaw32(reg::Width, mOpt.width);
    setRaw32(reg::Height, mOpt.height);
    setRaw32(reg::OffsetX, 0);
    setRaw32(reg::OffsetY, 0);
    setRaw32(reg::PixelFormat, findPixelFormat(mOpt.pixelFormat.c_str())->code);
    // The restored geometry and format change the image size, so the payload register is
    // refreshed.
    updatePayloadSize();
    logLine("  user set Default loaded");
    return status::Success;
}

bool Camera::triggerMode() const
{
    return mTriggerModeAddress && raw32(mTriggerModeAddress) == 1;   // "On"
}

// A write to a register the description's rows describe.
uint16_t Camera::writeRow(const description::Row& row, uint32_t v)
{
    // Read-only rows are rejected before the value is checked, and only then is the value tested
    // against the row's range or entries.
    if (row.access == description::Access::RO) return status::WriteProtect;
    if (!description::accepts(row, v)) return status::InvalidParameter;
    if (row.kind == description::Kind::Command) {
        logLine("command " + row.name + (v ? " executed" : " written with 0"));
        if (row.address == mTriggerSoftwareAddress && v) {
            // Pending software triggers are counted up to a limit of 1000; further triggers beyond
            // that are lost.
            if (mAcquiring && triggerMode()) mTriggersPending = std::min(mTriggersPending + 1, 1000u);
            else logLine("  software trigger ignored: not acquiring in trigger mode");
        }
        // The load runs only for a non-zero write, and its status (for example AccessDenied while
        // acquiring) becomes the command's answer.
        if (row.address == mUserSetLoadAddress && v) return loadUserSet();
        // The command value is never stored, so the register keeps reading its previous contents.
        return status::Success;   // a command register reads 0
    }
    if (row.address == mFrameCounterAddress) {
        // Reads return mFrameCounter + 1, so writing 5 stores 4 and reads back 5. Writing 0 wraps
        // to the maximum and still reads back 0.
        mFrameCounter = v - 1;   // the next block carries v
        return status::Success;
    }
    // A selector: its selected registers keep one value per combination of
    // their selectors' entries.  Put the values away under the current
    // combination and bring back those of the new one.
    auto selected = mSelected.find(row.address);
    // For each row this selector selects, the key lists the current values of all that row's
    // selectors. The present value is saved under that key, and this selector's slot is then
    // replaced by v. For example, with selectors A=0 and B=2, writing B=3 saves under {0,2} and
    // restores {0,3}, or the row's start value derived from the key's last entry if that
    // combination was never stored.
    if (selected != mSelected.end()) {
        for (const description::Row* s : selected->second) {
            std::vector<uint32_t> key;
            for (uint32_t selector : mSelectorsOf[s->address]) key.push_back(raw32(selector));
            mBanks[{s->address, key}] = raw32(s->address);
            for (size_t i = 0; i < key.size(); ++i)
                if (mSelectorsOf[s->address][i] == row.address) key[i] = v;
            auto kept = mBanks.find({s->address, key});
            setRaw32(s->address, kept != mBanks.end() ? kept->second : description::startBits(*s, key.back()));
        }
    }
    // The selector itself is stored last, after the banks have been switched using its old value.
    setRaw32(row.address, v);
    return status::Success;
}

uint32_t Camera::imageBytes() const
{
    const PixelFormatInfo* f = findPixelFormat(raw32(reg::PixelFormat));
    // Computed in 64 bits so large geometries do not overflow; an unknown format counts as 8 bits
    // per pixel. For example, 640 x 480 at 12 bits gives 3686400 bits, or 460800 bytes.
    uint64_t bits = uint64_t(raw32(reg::Width)) * raw32(reg::Height) * (f ? f->bits : 8);
    return static_cast<uint32_t>(bits / 8);
}

void Camera::updatePayloadSize()
{
    uint32_t size = imageBytes();
    // Adds 272 bytes of chunk overhead.
    if (raw32(reg::ChunkModeActive)) size += 8 + 256 + 8;   // image chunk pair, info header chunk and its pair
    setRaw32(reg::PayloadSize, size);
}

bool Camera::readable(uint32_t a, uint32_t size) const
{
    uint64_t end = uint64_t(a) + size;
    if (end <= reg::BootstrapEnd) return true;
    if (a >= reg::DeviceBase && end <= reg::DeviceEnd) return true;
    // The XML and ZIP areas are readable up to their size rounded up to whole words, so a
    // 1001-byte file reads to 1004, with the padding read as 0.
    if (a >= reg::XmlBase && end <= reg::XmlBase + ((mXml.size() + 3) & ~size_t(3))) return true;
    if (a >= reg::ZipBase && end <= reg::ZipBase + ((mZip.size() + 3) & ~size_t(3))) return true;
    return false;
}

uint16_t Camera::checkReadAccess(const Peer& peer) const
{
    // Exclusive access (CCP bit 0) shuts out every other application, reads included.
    if (mOwned && !(peer == mOwner) && (raw32(reg::Ccp) & 1)) return status::AccessDenied;
    return status::Success;
}

uint16_t Camera::checkWriteAccess(const Peer& peer) const
{
    if (mOwned && !(peer == mOwner)) return status::AccessDenied;
    return status::Success;
}

void Camera::releasePrivilege(const char* why)
{
    // Calling this with no holder does nothing and logs nothing.
    if (!mOwned) return;
    mOwned = false;
    setRaw32(reg::Ccp, 0);
    setRaw32(reg::PrimaryPort, 0);
    setRaw32(reg::PrimaryAddress, 0);
    logLine(std::string("privilege released: ") + why);
}

bool Camera::consoleWindowOpen() const
{
    return raw32(reg::ConsoleGuard) == reg::kConsoleGuardWord;
}

bool Camera::makerWrite(uint32_t a, uint32_t v, const Peer& peer, uint16_t& st)
{
    // The override is taken before any access check, so anyone can seize control this way; it
    // grants control access (CCP 2), not exclusive access.
    if (a == reg::CcpOverride && v == reg::kCcpOverrideWord) {
        // The override takes the privilege from whoever holds it.
        if (mOwned && !(peer == mOwner)) releasePrivilege("overridden");
        mOwned = true;
        mOwner = peer;
        mLastOwnerContact = nowMs();
        setRaw32(reg::Ccp, 2);
        setRaw32(reg::PrimaryPort, peer.port);
        setRaw32(reg::PrimaryAddress, peer.address);
        logLine("privilege taken by the override word");
        st = status::Success;
        return true;
    }
    // The platform reboot word is honoured only when the platform marker is enabled.
    const bool reboot = (a == reg::Reboot && v == 1) ||
                        (a == reg::PlatformReboot && mOpt.platformMarker && v == reg::kPlatformRebootWord);
    if (!reboot) return false;
    // A reboot from a non-holder is answered with the access error, and it still counts as
    // handled.
    if (uint16_t s = checkWriteAccess(peer)) {
        st = s;
        return true;
    }
    // A reboot drops the stream and the privilege; the camera answers again at once.
    if (mAcquiring) stopAcquisition("reboot");
    releasePrivilege("reboot");
    // A reboot also closes the console window.
    setRaw32(reg::ConsoleGuard, 0);
    logLine("reboot");
    st = status::Success;
    return true;
}

uint16_t Camera::readRegister(uint32_t a, uint32_t& value, const Peer& peer)
{
    value = 0;
    // The console window: 0xCCCCxxxx reaches register xxxx while the guard word stands.
    if ((a & 0xFFFF0000u) == reg::ConsoleWindow) {
        if (!consoleWindowOpen()) return status::InvalidAddress;
        // Only the low 16 bits remain, so the window reaches registers below 0x10000 only.
        a &= 0xFFFF;
    }
    if (a & 3) return status::BadAlignment;
    // The XML and ZIP areas are readable only through readMemory, not as single registers.
    if (!readable(a, 4) || a >= reg::XmlBase) return status::InvalidAddress;
    if (uint16_t s = checkReadAccess(peer)) return s;
    // Interface registers answer for the interface the question came in on.
    const Interface* in = peer.iface ? peer.iface : &mIfaces[0];
    switch (a) {
    case reg::MacHigh: value = uint32_t(in->mac[0]) << 8 | in->mac[1]; return status::Success;
    case reg::MacLow:
        value = uint32_t(in->mac[2]) << 24 | uint32_t(in->mac[3]) << 16 | uint32_t(in->mac[4]) << 8 | in->mac[5];
        return status::Success;
    case reg::CurrentIp: value = in->address; return status::Success;
    case reg::CurrentMask: value = in->mask; return status::Success;
    case reg::AcquisitionStatus: value = mAcquiring ? 1 : 0; return status::Success;
    default:
        // The `&& a` test keeps address 0 from being taken for the frame counter when no
        // FrameCounter row exists.
        value = a == mFrameCounterAddress && a ? mFrameCounter + 1 : raw32(a);
        return status::Success;
    }
}

uint16_t Camera::writeRegister(uint32_t a, uint32_t v, const Peer& peer)
{
    if ((a & 0xFFFF0000u) == reg::ConsoleWindow) {
        if (!consoleWindowOpen()) return status::InvalidAddress;
        a &= 0xFFFF;
    }
    // Override and reboot words are handled before the alignment and range checks, and before the
    // console window closes on a reboot.
    if (uint16_t st = 0; makerWrite(a, v, peer, st)) return st;
    if (a & 3) return status::BadAlignment;
    if (!readable(a, 4) || a >= reg::XmlBase) return status::InvalidAddress;

    if (a == reg::Ccp) {
        // Only the holder may change or clear CCP; a first write by anyone else takes the
        // privilege.
        if (mOwned && !(peer == mOwner)) return status::AccessDenied;
        if (v == 0) {
            releasePrivilege("CCP := 0 by its holder");
            return status::Success;
        }
        if (!mOwned) {
            mOwned = true;
            mOwner = peer;
            setRaw32(reg::PrimaryPort, peer.port);
            setRaw32(reg::PrimaryAddress, peer.address);
            char text[96];
            // The address is printed from its most significant byte down, one byte per part.
            std::snprintf(text, sizeof text, "privilege taken by %u.%u.%u.%u:%u (CCP %u)", peer.address >> 24,
                          peer.address >> 16 & 255, peer.address >> 8 & 255, peer.address & 255, peer.port, v);
            logLine(text);
        }
        // Every CCP write by the holder refreshes its last contact time; only the low three bits
        // of v are kept.
        mLastOwnerContact = nowMs();
        setRaw32(reg::Ccp, v & 7);
        return status::Success;
    }
    if (uint16_t s = checkWriteAccess(peer)) return s;

    switch (a) {
    case reg::DeviceMode:
        // Only the byte order may change: it is how tests make a little-endian device.
        setRaw32(a, (raw32(a) & 0x7FFFFFFF) | (v & 0x80000000u));
        return status::Success;
    case reg::IpConfigCurrent:
    case reg::PersistentIp:
    case reg::PersistentMask:
    case reg::PersistentGateway:
    case reg::ActionDeviceKey:
    case reg::GvcpConfig:
    case reg::Mcp:
    case reg::Mcda:
    case reg::Mctt:
    case reg::Mcrc:
    case reg::Scda0:
    case reg::Scpd0:
    case reg::Sccfg0:
        setRaw32(a, v);
        return status::Success;
    case reg::HeartbeatTimeout:
        // Values below 500 are raised, so a write of 100 stores 500.
        setRaw32(a, std::max<uint32_t>(v, 500));   // the standard's minimum
        return status::Success;
    case reg::TimestampControl:
        // Bit 0 adds the current time stamp to the reset offset, and bit 1 copies the current time
        // stamp into the high and low value registers. Both bits may be set in one write; the
        // value is then read after the reset.
        if (v & 1) mTimestampResetNs += timestampNs();
        if (v & 2) {
            uint64_t t = timestampNs();
            setRaw32(reg::TimestampValueHigh, uint32_t(t >> 32));
            setRaw32(reg::TimestampValueLow, uint32_t(t));
        }
        return status::Success;
    case reg::Scp0:
        setRaw32(a, v);
        if ((v & 0xFFFF) == 0 && mAcquiring) stopAcquisition("SCP0 := 0");
        return status::Success;
    case reg::Scps0:
        // The test packet is sent before the busy check, so it goes out even when the write is
        // then refused.
        if (v & 0x80000000u) fireTestPacket(v);
        if (mAcquiring && ((v ^ raw32(a)) & 0xFFFF)) return status::Busy;
        // Bit 31 is stripped, so the fire-test-packet bit always reads back 0.
        setRaw32(a, v & 0x7FFFFFFFu);
        applyDontFragment(v & 0x40000000u);
        return status::Success;
    case reg::Width:
    case reg::Height:
    case reg::OffsetX:
    case reg::OffsetY:
    case reg::PixelFormat: {
        if (mAcquiring || raw32(reg::TLParamsLocked)) return status::AccessDenied;
        if (a == reg::PixelFormat && !findPixelFormat(v)) return status::InvalidParameter;
        // Each check uses the geometry as it would be after the write.
        uint32_t w = a == reg::Width ? v : raw32(reg::Width), h = a == reg::Height ? v : raw32(reg::Height);
        uint32_t x = a == reg::OffsetX ? v : raw32(reg::OffsetX), y = a == reg::OffsetY ? v : raw32(reg::OffsetY);
        // The sums are taken in 64 bits. For example, with WidthMax 4096 and OffsetX 100, a width
        // of 4000 reaches 4100 and is refused.
        if (w < 16 || h < 16 || uint64_t(w) + x > raw32(reg::WidthMax) || uint64_t(h) + y > raw32(reg::HeightMax))
            return status::InvalidParameter;
        // The region keeps to its grid: sizes 16 + k * step, offsets k * step.
        const uint32_t step = mOpt.regionStep ? mOpt.regionStep : 1;
        // Sizes below 16 were already refused, so v - 16 cannot wrap. With step 8, a width of 40
        // passes (24 % 8 == 0) and a width of 44 fails.
        if (a != reg::PixelFormat && ((a == reg::Width || a == reg::Height) ? v - 16 : v) % step != 0)
            return status::InvalidParameter;
        setRaw32(a, v);
        updatePayloadSize();
        return status::Success;
    }
    case reg::ChunkModeActive:
        if (mAcquiring) return status::AccessDenied;
        setRaw32(a, v ? 1 : 0);
        updatePayloadSize();
        return status::Success;
    case reg::AcquisitionMode:
        if (v > 2) return status::InvalidParameter;
        setRaw32(a, v);
        return status::Success;
    case reg::AcquisitionFrameRate: {
        float f = bitsFloat(v);
        if (!(f >= 0.1f && f <= 1000.0f)) return status::InvalidParameter;
        setRaw32(a, v);
        return status::Success;
    }
    case reg::TLParamsLocked:
        setRaw32(a, v ? 1 : 0);
        return status::Success;
    case reg::AcquisitionStart:
        if (v) startAcquisition();
        return status::Success;
    case reg::AcquisitionStop:
        if (v) stopAcquisition("AcquisitionStop");
        return status::Success;
    default:
        // The group key and mask of each action signal.
        if (a >= reg::ActionGroupKey0 && a < reg::ActionGroupKey0 + 16 * reg::kActionSignals && (a & 0xF) < 8) {
            setRaw32(a, v);
            return status::Success;
        }
        // The maker's area: plain memory, so tests can see what was written there.
        if (a >= reg::MakerAreaBegin && a < reg::MakerAreaEnd) {
            setRaw32(a, v);
            return status::Success;
        }
        if (auto row = mRows.find(a); row != mRows.end()) {
            // One of the registers of a row that moves with its selector: plain storage.
            const description::Row& r = *row->second;
            // Per-entry registers bypass writeRow, so they get no command, frame-counter or
            // selector-bank handling; only the value check applies.
            if (r.offsetEntries > 1 && r.access != description::Access::RO) {
                if (!description::accepts(r, v)) return status::InvalidParameter;
                setRaw32(a, v);
                return status::Success;
            }
            return writeRow(r, v);
        }
        // Any other readable address, such as read-only bootstrap registers, refuses writes.
        return status::WriteProtect;
    }
}

uint16_t Camera::readMemory(uint32_t a, uint32_t size, std::vector<uint8_t>& out, const Peer& peer)
{
    out.clear();
    if ((a & 3) || (size & 3)) return status::BadAlignment;
    // Spans of 1 to 536 bytes, in whole words, are accepted.
    if (size == 0 || size > 536) return status::InvalidParameter;
    if (!readable(a, size)) return status::InvalidAddress;
    // Alignment, range and access are checked once for the whole span before any word is read.
    if (uint16_t s = checkReadAccess(peer)) return s;
    out.resize(size);
    for (uint32_t off = 0; off < size; off += 4) {
        uint32_t addr = a + off;
        uint8_t* w = out.data() + off;
        // Bytes past the end of the stored data, up to the word boundary, read as 0.
        if (addr >= reg::ZipBase) {
            for (int i = 0; i < 4; ++i) w[i] = addr - reg::ZipBase + i < mZip.size() ? mZip[addr - reg::ZipBase + i] : 0;
        } else if (addr >= reg::XmlBase) {
            for (int i = 0; i < 4; ++i) w[i] = addr - reg::XmlBase + i < mXml.size() ? mXml[addr - reg::XmlBase + i] : 0;
        } else {
            uint32_t v = 0;
            Peer self = peer;
            // The word's status is not consulted; readRegister sets the value to 0 first, so a
            // refused word reads as 0.
            readRegister(addr, v, self);
            putBe32(w, v);
        }
        // A little-endian device delivers every 32-bit word of its memory byte-reversed.
        if (!(raw32(reg::DeviceMode) & 0x80000000u)) std::reverse(w, w + 4);
    }
    return status::Success;
}

uint16_t Camera::writeMemory(uint32_t a, const uint8_t* data, uint32_t size, const Peer& peer)
{
    if ((a & 3) || (size & 3)) return status::BadAlignment;
    if (size == 0 || size > 536) return status::InvalidParameter;
    if (!readable(a, size) || a >= reg::XmlBase) return status::InvalidAddress;
    bool little = !(raw32(reg::DeviceMode) & 0x80000000u);
    // Only a single-word write to the override address takes this path, and it runs before the
    // access check.
    if (a == reg::CcpOverride && size == 4) {
        // The override word is taken from anyone: it is how control is seized.
        uint8_t w[4];
        std::memcpy(w, data, 4);
        if (little) std::reverse(w, w + 4);
        return writeRegister(a, getBe32(w), peer);
    }
    if (uint16_t s = checkWriteAccess(peer)) return s;
    // Text areas are written as bytes; everything else goes through the registers.
    if (a >= reg::UserName && a + size <= reg::UserName + 16) {
        for (uint32_t off = 0; off < size; off += 4) {
            uint8_t w[4];
            std::memcpy(w, data + off, 4);
            if (little) std::reverse(w, w + 4);
            std::memcpy(mBoot.data() + a + off, w, 4);
        }
        return status::Success;
    }
    for (uint32_t off = 0; off < size; off += 4) {
        uint8_t w[4];
        std::memcpy(w, data + off, 4);
        if (little) std::reverse(w, w + 4);
        // The first failing word stops the write, but earlier words stay written.
        if (uint16_t s = writeRegister(a + off, getBe32(w), peer)) return s;
    }
    return status::Success;
}

}  // namespace camsim
