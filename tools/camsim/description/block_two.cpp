// Block two, 0x10200-0x103FF: image formats (binning, decimation, HQ and
// triple-exposure modes, the optional Formats list), geometry, user sets,
// exposure, gain and white balance.
#include "description.h"

namespace camsim {
namespace description {

namespace {
// "Off" is 0 and "On" is 1, so an offOn row without a start value starts Off.
std::vector<Entry> offOn() { return entriesInOrder({"Off", "On"}); }
// The values are Off 0, Once 1 and Continuous 2; ExposureAuto, GainAuto and GainAutoBalance all
// share them.
std::vector<Entry> automatic() { return entriesInOrder({"Off", "Once", "Continuous"}); }
// Default is 0 and UserSet1 to UserSet3 are 1 to 3, so both selectors start at Default because
// neither row sets a start value.
std::vector<Entry> userSets() { return entriesInOrder({"Default", "UserSet1", "UserSet2", "UserSet3"}); }

// Ten formats whose entries carry their format descriptors.  Entry names sort
// as they stand and their values run 0 to 9 in that order, so a format's
// position, its value and its description order agree.
std::vector<Entry> formats()
{
    // Each descriptor is a run of key=value pairs, each pair ending in a semicolon; the order of
    // this list sets each format's name and value below.
    const char* const descriptors[] = {
        "realName=Full Frame;Width=4096;Height=4096;BinningX=1;BinningY=1;PixelFormat1=Mono8;PixelFormat2=Mono12;"
        "PixelFormat3=Mono16;DefaultPixFormat=Mono8;",
        "realName=Binning 2x2;Width=2048;Height=2048;BinningX=2;BinningY=2;PixelFormat1=Mono8;PixelFormat2=Mono16;",
        "realName=Binning 2x1;Width=2048;Height=4096;BinningX=2;BinningY=1;PixelFormat1=Mono8;",
        "realName=Binning 1x2;Width=4096;Height=2048;BinningX=1;BinningY=2;PixelFormat1=Mono8;",
        "realName=Subsampling 2x2;Width=2048;Height=2048;DecimationHorizontal=2;DecimationVertical=2;"
        "PixelFormat1=Mono8;PixelFormat2=Mono10;",
        "realName=Centre 2048;Width=2048;Height=2048;OffsetX=1024;OffsetY=1024;PixelFormat1=Mono8;",
        "realName=Full HD;Width=1920;Height=1080;OffsetX=1088;OffsetY=1508;PixelFormat1=Mono8;PixelFormat2=RGB8;"
        "DefaultPixFormat=RGB8;",
        "realName=VGA;Width=640;Height=480;PixelFormat1=Mono8;",
        "realName=Colour Full Frame;Width=4096;Height=4096;PixelFormat1=BayerRG8;PixelFormat2=RGB8;"
        "DefaultPixFormat=BayerRG8;",
        "realName=Binning Factor 2;Width=2048;Height=2048;BinningFactor=2;PixelFormat1=Mono8;HQMode=0;TEM=0;",
    };
    std::vector<Entry> e;
    // The name and the value both come from e.size() before the push, so they always agree: the
    // third descriptor becomes "Format2" with the value 2.
    for (const char* d : descriptors) e.push_back({"Format" + std::to_string(e.size()), int64_t(e.size()), d});
    // All ten are returned, so accepts() takes only the values 0 to 9 in the Formats register.
    return e;
}
}  // namespace

// Called through the "two" entry of blocks(). allRows() calls it once and keeps the rows, so rows
// added here come after block one's rows and before block three's.
std::vector<Row> blockTwoRows()
{
    // Addresses run in steps of 4 from 0x10200 to 0x10288, inside the block's range up to 0x103FF,
    // so a new row should take the next free address. Rows without startAt start at 0: an
    // enumeration starts at its first entry (Off, Default, Timed, All), Gain at 0 dB and the
    // exposure delays at 0 us. Formats is served only when the formats option is on. Commands are
    // write-only through command().
    return {
        // Image formats: the list of formats is synthesised from these at the
        // current binning and decimation 1 (a current value of 0 would make
        // every format 0 x 0).
        integer("BinningHorizontal", 0x10200, "ImageFormatControl").range(1, 2).startAt(1),
        integer("BinningVertical", 0x10204, "ImageFormatControl").range(1, 2).startAt(1),
        integer("DecimationHorizontal", 0x10208, "ImageFormatControl").range(1, 2).startAt(1),
        integer("DecimationVertical", 0x1020C, "ImageFormatControl").range(1, 2).startAt(1),
        enumeration("HqMode", 0x10210, "ImageFormatControl", offOn()),
        enumeration("TripleExposureMode", 0x10214, "ImageFormatControl", offOn()),
        enumeration("Formats", 0x10218, "ImageFormatControl", formats()).only("formats"),
        floating("ScalingHorizontal", 0x1021C, "ImageFormatControl").range(1, 4).startAt(1),
        floating("ScalingVertical", 0x10220, "ImageFormatControl").range(1, 4).startAt(1),
        boolean("ReverseX", 0x10224, "ImageFormatControl"),
        boolean("ReverseY", 0x10228, "ImageFormatControl"),

        enumeration("UserSetSelector", 0x1022C, "UserSetControl", userSets()),
        command("UserSetLoad", 0x10230, "UserSetControl").selectedBy("UserSetSelector"),
        command("UserSetSave", 0x10234, "UserSetControl").selectedBy("UserSetSelector"),
        enumeration("UserSetDefaultSelector", 0x10238, "UserSetControl", userSets()),

        floating("ExposureTime", 0x1023C, "AcquisitionControl").range(10, 1000000).startAt(10000).in("us"),
        floating("ExposureTimePart1", 0x10240, "AcquisitionControl").range(10, 1000000).startAt(10000).in("us"),
        floating("ExposureTimePart2", 0x10244, "AcquisitionControl").range(10, 1000000).startAt(10000).in("us"),
        floating("ExposureTimePart3", 0x10248, "AcquisitionControl").range(10, 1000000).startAt(10000).in("us"),
        floating("ExposureDelaySecondExposure", 0x1024C, "AcquisitionControl").range(0, 1000000).in("us"),
        floating("ExposureDelayThirdExposure", 0x10250, "AcquisitionControl").range(0, 1000000).in("us"),
        enumeration("ExposureMode", 0x10254, "AcquisitionControl",
                    entriesInOrder({"Timed", "TriggerWidth", "TriggerControlled"})),
        enumeration("ExposureAuto", 0x10258, "AcquisitionControl", automatic()),
        floating("ExposureAutoTimeAbsMin", 0x1025C, "AcquisitionControl").range(10, 1000000).startAt(10).in("us"),
        floating("ExposureAutoTimeAbsMax", 0x10260, "AcquisitionControl")
            .range(10, 1000000).startAt(1000000).in("us"),

        enumeration("GainSelector", 0x10264, "AnalogControl", entriesInOrder({"All", "Red", "Green", "Blue"})),
        floating("Gain", 0x10268, "AnalogControl").range(0, 24).in("dB").selectedBy("GainSelector"),
        enumeration("GainAuto", 0x1026C, "AnalogControl", automatic()),
        floating("GainAutoFactorMin", 0x10270, "AnalogControl").range(1, 16).startAt(1),
        floating("GainAutoFactorMax", 0x10274, "AnalogControl").range(1, 16).startAt(16),
        enumeration("GainAutoBalance", 0x10278, "AnalogControl", automatic()),
        command("WhiteBalance", 0x1027C, "AnalogControl"),
        integer("BlackLevelRaw", 0x10280, "AnalogControl").range(0, 4095).selectedBy("BlackLevelSelector"),
        enumeration("SensorDigitizationTaps", 0x10284, "AnalogControl",
                    entriesInOrder({"One", "Two", "Four", "Eight", "Sixteen"})),
        enumeration("BrightnessCorrection", 0x10288, "AnalogControl", offOn()),
    };
}

}  // namespace description
}  // namespace camsim
