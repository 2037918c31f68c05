// The first rows: identity texts, image format, acquisition, transport layer
// and chunks.  Their registers have behaviour of their own in device.cpp.
#include "description.h"
#include "pixel_formats.h"

namespace camsim {
namespace description {

std::vector<Row> baseRows()
{
    std::vector<Entry> formats;
    for (const auto& f : kPixelFormats) formats.push_back({f.name, f.code, {}});

    return {
        // Identity: the bootstrap texts (DeviceID and DeviceSerialNumber both name the serial number).
        text("DeviceVendorName", 0x48, 32, "DeviceControl"),
        text("DeviceModelName", 0x68, 32, "DeviceControl"),
        text("DeviceVersion", 0x88, 32, "DeviceControl"),
        text("DeviceID", 0xD8, 16, "DeviceControl"),
        text("DeviceSerialNumber", 0xD8, 16, "DeviceControl"),
        [] { Row r = text("DeviceUserID", 0xE8, 16, "DeviceControl"); r.access = Access::RW; return r; }(),

        // The region lies inside the sensor: each size reaches up to what its
        // offset leaves of the sensor, each offset up to what its size leaves.
        integer("Width", 0x10000, "ImageFormatControl").minimum(16).step(1).maxLeftOf("WidthMax", "OffsetX"),
        integer("Height", 0x10004, "ImageFormatControl").minimum(16).step(1).maxLeftOf("HeightMax", "OffsetY"),
        integer("OffsetX", 0x10008, "ImageFormatControl").minimum(0).step(1).maxLeftOf("WidthMax", "Width"),
        integer("OffsetY", 0x1000C, "ImageFormatControl").minimum(0).step(1).maxLeftOf("HeightMax", "Height"),
        integer("WidthMax", 0x1002C, "ImageFormatControl").readOnly(),
        integer("HeightMax", 0x10030, "ImageFormatControl").readOnly(),
        enumeration("PixelFormat", 0x10010, "ImageFormatControl", formats),

        enumeration("AcquisitionMode", 0x10018, "AcquisitionControl",
                    entriesInOrder({"Continuous", "SingleFrame", "MultiFrame"})),
        command("AcquisitionStart", 0x1001C, "AcquisitionControl"),
        command("AcquisitionStop", 0x10020, "AcquisitionControl"),
        floating("AcquisitionFrameRate", 0x10024, "AcquisitionControl").range(0.1, 1000).in("Hz"),
        integer("AcquisitionStatus", 0x10038, "AcquisitionControl").readOnly().volatileValue(),

        integer("PayloadSize", 0x10014, "TransportLayerControl").readOnly().volatileValue(),
        integer("TLParamsLocked", 0x10028, "TransportLayerControl").range(0, 1),
        integer("GevSCPSPacketSize", 0xD04, "TransportLayerControl").range(576, 9000).step(4).bits(0, 15),
        boolean("GevSCPSFireTestPacket", 0xD04, "TransportLayerControl").bits(31, 31),
        boolean("GevSCPSDoNotFragment", 0xD04, "TransportLayerControl").bits(30, 30),
        integer("GevSCPD", 0xD08, "TransportLayerControl").range(0, 1000000),
        integer("GevHeartbeatTimeout", 0x938, "TransportLayerControl").range(500, 600000),
        integer("GevTimestampTickFrequency", 0x93C, "TransportLayerControl").readOnly().bytes(8),
        integer("GevCCP", 0xA00, "TransportLayerControl").range(0, 7).volatileValue(),
        // The time stamp: latch (2) and reset (1) through the control register 0x0944.
        command("GevTimestampControlLatch", 0x944, "TransportLayerControl").writes(2),
        command("GevTimestampControlReset", 0x944, "TransportLayerControl").writes(1),
        integer("GevTimestampValue", 0x948, "TransportLayerControl").readOnly().bytes(8).volatileValue(),

        boolean("ChunkModeActive", 0x10034, "ChunkDataControl"),
    };
}

}  // namespace description
}  // namespace camsim
