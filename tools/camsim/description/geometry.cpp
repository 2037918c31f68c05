// Geometry block, 0x12800-0x12BFF: nodes the translation of the sequencer,
// HDR and defect pixel features reads or writes beside those the feature
// list looks for.
#include "description.h"

namespace camsim {
namespace description {

std::vector<Row> geometryRows()
{
    return {
        enumeration("KuSequencerFreeRun", 0x12800, "SequencerControl", entriesInOrder({"Off", "On"})),
        integer("KuSequencerSetRepeats", 0x12804, "SequencerControl").range(0, 65535),
        integer("KuSequencerFramesPerTrigger", 0x12808, "SequencerControl").range(1, 65535).startAt(1),
        floating("HDRExposure", 0x1280C, "ImageProcessingControl").range(0, 100).startAt(50).in("%"),
        // One defect pixel entry per index: the positions follow the index.
        integer("DefectPixelListIndex", 0x12810, "DefectPixelControl").range(0, 255),
        integer("DefectPixelListEntryPosX", 0x12814, "DefectPixelControl").range(0, 65535)
            .selectedBy("DefectPixelListIndex"),
        integer("DefectPixelListEntryPosY", 0x12818, "DefectPixelControl").range(0, 65535)
            .selectedBy("DefectPixelListIndex"),
        command("DefectPixelListUpdate", 0x1281C, "DefectPixelControl"),
    };
}

}  // namespace description
}  // namespace camsim
