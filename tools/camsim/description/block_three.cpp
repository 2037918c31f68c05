// Block three, 0x10400-0x10FFF: trigger, flash and lines; pulses, retrigger,
// timers and PWM; temperature, Lab colour, read-out, look-up table, gamma,
// time of flight, HDR, filters, device clock; acquisition control, test
// image, sequencer, defect pixels; events, action sender and counters.
#include "description.h"

namespace camsim {
namespace description {

namespace {
// The two-state list used by TriggerMode, Flash and the KuSequencer switches.
std::vector<Entry> offOn() { return entriesInOrder({"Off", "On"}); }
// The five signal conditions shared by trigger, line, timer and counter activation rows; each of
// those rows starts at 2.
std::vector<Entry> activations()
{
    return entriesInOrder({"StateHigh", "StateLow", "RisingEdge", "FallingEdge", "AnyEdge"});
}
// Seven sources shared by TriggerSource and TimerTriggerSource; counterSources extends a copy of
// this list.
std::vector<Entry> triggerSources()
{
    return entriesInOrder({"Software", "Line0", "Line1", "Line2", "Line3", "Action1", "All"});
}
std::vector<Entry> counterSources()
{
    // Works on a returned copy, so appending Off does not change the trigger source lists.
    std::vector<Entry> e = triggerSources();
    // Off takes the value e.size(), which is 7 after the seven trigger sources; CounterEventSource
    // and CounterResetSource start at 7, so counters begin with Off.
    e.push_back({"Off", int64_t(e.size()), {}});
    return e;
}
// Six clock sources for the delay, width and retrigger rows; only PulseWidthTimebase passes true,
// so LineDelay at value 6 appears in that list alone.
std::vector<Entry> timebases(bool withLineDelay)
{
    std::vector<Entry> e = entriesInOrder({"InternClock", "Line0", "Line1", "Line2", "Line3", "RotaryEncoder0"});
    if (withLineDelay) e.push_back({"LineDelay", int64_t(e.size()), {}});
    return e;
}
// The 37 sources of an output line.
std::vector<Entry> lineSources()
{
    // Names are collected in a fixed order and each entry's value is its position, so moving a
    // name here changes what the register holds for it.
    std::vector<std::string> names;
    // UserOutput0 to UserOutput7 take values 0 to 7.
    for (int i = 0; i < 8; ++i) names.push_back("UserOutput" + std::to_string(i));
    // PWM0 to PWM3 take 8 to 11.
    for (int i = 0; i < 4; ++i) names.push_back("PWM" + std::to_string(i));
    // The six status signals take 12 to 17.
    for (const char* n : {"SequenceExposure", "ExposureActive", "ReadoutActive", "TriggerReady", "TriggerOverlapped",
                          "TriggerSkipped"})
        names.push_back(n);
    // Line0 to Line3 take 18 to 21.
    for (int i = 0; i < 4; ++i) names.push_back("Line" + std::to_string(i));
    // Timer1Active to Timer4Active take 22 to 25.
    for (int i = 1; i <= 4; ++i) names.push_back("Timer" + std::to_string(i) + "Active");
    // FrameActive is 26 and TransferActive 27.
    names.push_back("FrameActive");
    names.push_back("TransferActive");
    // SequencerOutput0 to SequencerOutput7 take 28 to 35.
    for (int i = 0; i < 8; ++i) names.push_back("SequencerOutput" + std::to_string(i));
    // Off comes last at 36, the value LineSource starts at, so every line begins undriven.
    names.push_back("Off");
    std::vector<Entry> e;
    // e.size() before each push is the name's position, counting from 0.
    for (const auto& n : names) e.push_back({n, int64_t(e.size()), {}});
    return e;
}
// The events EventSelector names, in the order of their host numbers: the
// first four keep the identifiers 0x9001 to 0x9004 the side channel's tests
// send, every other event has 0x9100 plus its place in this list.
std::vector<Entry> events()
{
    // The first twelve names take positions 0 to 11; ExposureStart, ExposureEnd, FrameStart and
    // FrameEnd sit at 7, 8, 10 and 11.
    std::vector<std::string> names = {"IOChanged", "GigEVisionError", "EventLost", "TemperatureExceeded",
                                      "GigEVisionHeartbeatTimeOut", "TriggerOverlapped", "TriggerSkipped",
                                      "ExposureStart", "ExposureEnd", "TriggerReady", "FrameStart", "FrameEnd"};
    // Six lines with two edges each add twelve names: Line0RisingEdge at 12 through
    // Line5FallingEdge at 23.
    for (int i = 0; i < 6; ++i)
        for (const char* edge : {"RisingEdge", "FallingEdge"}) names.push_back("Line" + std::to_string(i) + edge);
    // EndOfSequenceExposure takes position 24.
    names.push_back("EndOfSequenceExposure");
    // PWM0OverPower to PWM3OverPower take 25 to 28.
    for (int i = 0; i < 4; ++i) names.push_back("PWM" + std::to_string(i) + "OverPower");
    // Software takes 29.
    names.push_back("Software");
    // Action1 to Action4 take 30 to 33.
    for (int i = 1; i <= 4; ++i) names.push_back("Action" + std::to_string(i));
    // The four link states take 34 to 37.
    for (const char* link : {"Link0Up", "Link0Down", "Link1Up", "Link1Down"}) names.push_back(link);
    // Counter1Start, Counter1End and so on to Timer8End add 32 names at 38 to 69, giving 70 in
    // all.
    for (const char* kind : {"Counter", "Timer"})
        for (int i = 1; i <= 8; ++i)
            for (const char* end : {"Start", "End"}) names.push_back(kind + std::to_string(i) + end);
    // The position in this list picks the identifier: ExposureStart 0x9001, ExposureEnd 0x9002,
    // FrameStart 0x9003, FrameEnd 0x9004.
    const std::vector<std::string> kept = {"ExposureStart", "ExposureEnd", "FrameStart", "FrameEnd"};
    std::vector<Entry> e;
    for (const auto& n : names) {
        // The default is 0x9100 plus the position: IOChanged 0x9100, TriggerReady 0x9109,
        // Counter1Start 0x9126, Timer8End 0x9145. Kept names still use up their position, so
        // 0x9107, 0x9108, 0x910A and 0x910B are never given out.
        int64_t value = 0x9100 + int64_t(e.size());
        for (size_t k = 0; k < kept.size(); ++k)
            if (n == kept[k]) value = 0x9001 + int64_t(k);
        e.push_back({n, value, {}});
    }
    return e;
}
}  // namespace

// Rows in ascending address order from 0x10400 to 0x10624, most four bytes apart, grouped as the
// comments inside mark.
std::vector<Row> blockThreeRows()
{
    // Selector links go by name: a row's selectedBy string must match a selector row's name
    // exactly, so renaming a selector row means changing every selectedBy that names it. The
    // startAt values count on the entry order above, e.g. 36 for LineSource's Off and 7 for the
    // counters' Off.
    return {
        // Trigger and flash.
        enumeration("TriggerMode", 0x10400, "AcquisitionControl", offOn()),
        command("TriggerSoftware", 0x10404, "AcquisitionControl"),
        enumeration("TriggerSource", 0x10408, "AcquisitionControl", triggerSources()),
        enumeration("TriggerActivation", 0x1040C, "AcquisitionControl", activations()).startAt(2),
        floating("TriggerDelay", 0x10410, "AcquisitionControl").range(0, 1000000).in("us"),
        boolean("TriggerDeviceConfigMode", 0x10414, "AcquisitionControl"),
        enumeration("Flash", 0x10418, "DigitalIOControl", offOn()),
        enumeration("FlashPolarity", 0x1041C, "DigitalIOControl", entriesInOrder({"highActiv", "lowActiv"})),

        // Lines and user outputs.
        enumeration("LineSelector", 0x10420, "DigitalIOControl", numberedEntries("Line", 0, 3)),
        enumeration("LineMode", 0x10424, "DigitalIOControl", entriesInOrder({"Input", "Output"}))
            .selectedBy("LineSelector"),
        floating("LineDebouncerHighTimeAbs", 0x10428, "DigitalIOControl").range(0, 5000).in("us")
            .selectedBy("LineSelector"),
        floating("LineDebouncerLowTimeAbs", 0x1042C, "DigitalIOControl").range(0, 5000).in("us")
            .selectedBy("LineSelector"),
        boolean("LineStatus", 0x10430, "DigitalIOControl").readOnly().volatileValue().selectedBy("LineSelector"),
        integer("LineStatusAll", 0x10434, "DigitalIOControl").readOnly().volatileValue(),
        enumeration("LineSource", 0x10438, "DigitalIOControl", lineSources()).startAt(36)
            .selectedBy("LineSelector"),
        enumeration("LinePotential", 0x1043C, "DigitalIOControl", entriesInOrder({"Intern", "Extern"}))
            .selectedBy("LineSelector"),
        enumeration("LineActivation", 0x10440, "DigitalIOControl", activations()).startAt(2)
            .selectedBy("LineSelector"),
        integer("LineDelay", 0x10444, "DigitalIOControl").range(0, 65535).selectedBy("LineSelector"),
        enumeration("LineDelayTimebase", 0x10448, "DigitalIOControl", timebases(false)).selectedBy("LineSelector"),
        integer("LineDelayClockrateDivider", 0x1044C, "DigitalIOControl").range(1, 256).startAt(1)
            .selectedBy("LineSelector"),
        boolean("LineInverter", 0x10450, "DigitalIOControl").selectedBy("LineSelector"),
        enumeration("UserOutputSelector", 0x10454, "DigitalIOControl", numberedEntries("UserOutput", 0, 3)),
        boolean("UserOutputValue", 0x10458, "DigitalIOControl").selectedBy("UserOutputSelector"),
        integer("UserOutputValueAll", 0x1045C, "DigitalIOControl").range(0, 15),

        // Output pulses and retrigger.
        integer("PulseDelay", 0x10460, "DigitalIOControl").range(0, 65535),
        enumeration("PulseDelayTimebase", 0x10464, "DigitalIOControl", timebases(false)),
        integer("PulseDelayClockrateDivider", 0x10468, "DigitalIOControl").range(1, 256).startAt(1),
        integer("PulseWidth", 0x1046C, "DigitalIOControl").range(0, 65535),
        enumeration("PulseWidthTimebase", 0x10470, "DigitalIOControl", timebases(true)),
        integer("PulseWidthClockrateDivider", 0x10474, "DigitalIOControl").range(1, 256).startAt(1),
        enumeration("GateControl", 0x10478, "DigitalIOControl",
                    entriesInOrder({"Closed", "PulseControled", "ReTrigger", "IPSControled"})),
        integer("ReTriggerTime", 0x1047C, "DigitalIOControl").range(0, 65535),
        enumeration("ReTriggerTimeTimebase", 0x10480, "DigitalIOControl", timebases(false)),
        integer("ReTriggerTimeClockrateDivider", 0x10484, "DigitalIOControl").range(1, 256).startAt(1),

        // Timers.
        enumeration("TimerSelector", 0x10490, "CounterAndTimerControl", numberedEntries("Timer", 1, 4)).startAt(1),
        floating("TimerDuration", 0x10494, "CounterAndTimerControl").range(0, 1000000).in("us")
            .selectedBy("TimerSelector"),
        floating("TimerDelay", 0x10498, "CounterAndTimerControl").range(0, 1000000).in("us")
            .selectedBy("TimerSelector"),
        enumeration("TimerTriggerSource", 0x1049C, "CounterAndTimerControl", triggerSources())
            .selectedBy("TimerSelector"),
        enumeration("TimerTriggerActivation", 0x104A0, "CounterAndTimerControl", activations()).startAt(2)
            .selectedBy("TimerSelector"),

        // Pulse-width modulators.
        enumeration("PWMSelector", 0x104B0, "PWMControl", numberedEntries("PWM", 0, 3)),
        boolean("PWMEnable", 0x104B4, "PWMControl").selectedBy("PWMSelector"),
        floating("PWMFrequency", 0x104B8, "PWMControl").range(1, 100000).startAt(1000).in("Hz")
            .selectedBy("PWMSelector"),
        floating("PWMDutycycle", 0x104BC, "PWMControl").range(0, 100).startAt(50).in("%")
            .selectedBy("PWMSelector"),
        floating("PWMOverpowerThreshold", 0x104C0, "PWMControl").range(0, 100).startAt(90).in("%")
            .selectedBy("PWMSelector"),

        // Temperatures and the device clock.
        enumeration("DeviceTemperatureSelector", 0x104D0, "DeviceControl",
                    entriesInOrder({"Sensor0", "Sensor1", "InHouse"})),
        floating("DeviceTemperature", 0x104D4, "DeviceControl").range(-40, 125).startAt(42.5).in("C")
            .readOnly().volatileValue().selectedBy("DeviceTemperatureSelector"),
        floating("OverheatTemperature", 0x104D8, "DeviceControl").range(0, 125).startAt(80).in("C"),
        enumeration("DeviceClockSelector", 0x104DC, "DeviceControl",
                    entriesInOrder({"CameraLink", "Sensor", "SensorDigitization"})).startAt(1),
        floating("DeviceClockFrequency", 0x104E0, "DeviceControl").range(0, 1e9).startAt(50e6).in("Hz")
            .readOnly().selectedBy("DeviceClockSelector"),

        // Image processing: Lab colour space, read-out, look-up table, gamma, HDR, filters.
        floating("GainL", 0x10500, "ImageProcessingControl").range(0, 10).startAt(1),
        floating("GainA", 0x10504, "ImageProcessingControl").range(0, 10).startAt(1),
        floating("GainB", 0x10508, "ImageProcessingControl").range(0, 10).startAt(1),
        [] { Row r = integer("OffsetL", 0x1050C, "ImageProcessingControl").range(-128, 127); r.signedValue = true; return r; }(),
        [] { Row r = integer("OffsetA", 0x10510, "ImageProcessingControl").range(-128, 127); r.signedValue = true; return r; }(),
        [] { Row r = integer("OffsetB", 0x10514, "ImageProcessingControl").range(-128, 127); r.signedValue = true; return r; }(),
        integer("ReadOutTime", 0x10518, "ImageProcessingControl").readOnly().volatileValue().startAt(10000).in("us"),
        enumeration("ReadoutMode", 0x1051C, "ImageProcessingControl", entriesInOrder({"Sequential", "Overlapped"})),
        enumeration("LUTSelector", 0x10520, "LUTControl", entriesInOrder({"Luminance", "Red", "Green", "Blue"})),
        boolean("LUTEnable", 0x10524, "LUTControl").selectedBy("LUTSelector"),
        // An identity table of 4096 entries per LUTSelector entry, indexed by LUTIndex (translation block).
        integer("LUTValue", 0x10528, "LUTControl").range(0, 4095).selectedBy("LUTSelector").selectedBy("LUTIndex")
            .startsAtItsIndex(),
        floating("Gamma", 0x1052C, "ImageProcessingControl").range(0.1, 4).startAt(1),
        boolean("HDREnable", 0x10530, "ImageProcessingControl"),
        integer("HDRIndex", 0x10534, "ImageProcessingControl").range(0, 3),
        floating("HDRPotential", 0x10538, "ImageProcessingControl").range(0, 100),
        enumeration("FilterSelector", 0x1053C, "ImageProcessingControl",
                    entriesInOrder({"PhaseFixedPatternCompensation", "PhaseNonLinearityCompensation",
                                    "TemperatureCompensation", "InternalTimeCompensation",
                                    "OpticalFeedbackLineCompensation", "AdaptiveNeighborhoodFilter",
                                    "DeadPixelFilter"})),
        boolean("Filterenable", 0x10540, "ImageProcessingControl").selectedBy("FilterSelector"),
        integer("AmplitudeThreshold", 0x10544, "TimeOfFlightControl").range(0, 4095),
        enumeration("ModulationFrequency", 0x10548, "TimeOfFlightControl", numberedEntries("Frequncy", 1, 6, -1)),

        // Acquisition control, test image, sequencer and defect pixels.
        command("AcquisitionAbort", 0x10560, "AcquisitionControl"),
        command("AcquisitionPause", 0x10564, "AcquisitionControl"),
        command("AcquisitionResume", 0x10568, "AcquisitionControl"),
        enumeration("TestImageSelector", 0x1056C, "AcquisitionControl",
                    entriesInOrder({"Off", "GreyHorizontalRamp", "GreyVerticalRamp", "VerticalLineMoving",
                                    "HorizontalLineMoving", "HorizontalAndVerticalLineMoving"})),
        command("TrackAndTraceReset", 0x10570, "AcquisitionControl"),
        integer("FrameCounter", 0x10574, "AcquisitionControl").volatileValue(),
        // Enumerations of "Off" and "On", as the sequencer features write them.
        enumeration("KuSequencerEnable", 0x10580, "SequencerControl", offOn()),
        enumeration("KuSequencerStart", 0x10584, "SequencerControl", offOn()),
        enumeration("KuSequencerRunOnce", 0x10588, "SequencerControl", offOn()),
        integer("KuSequencerSetSelector", 0x1058C, "SequencerControl").range(0, 15),
        integer("KuSequencerLoops", 0x10590, "SequencerControl").range(0, 65535),
        floating("KuSequencerGain", 0x10594, "SequencerControl").range(0, 24).in("dB"),
        floating("KuSequencerExposure", 0x10598, "SequencerControl").range(10, 1000000).startAt(10000).in("us"),
        floating("KuSequencerPWMDutycycle", 0x1059C, "SequencerControl").range(0, 100).in("%"),
        enumeration("KuSequencerIO", 0x105A0, "SequencerControl", numberedEntries("SequencerOutput", 0, 7)),
        boolean("DefectPixelCorrection", 0x105B0, "DefectPixelControl"),
        boolean("DefectPixelListEntryActive", 0x105B4, "DefectPixelControl"),

        // Events: every event name a camera may offer (0x9000 stays unnamed);
        // EventNotification keeps one state per event.
        enumeration("EventSelector", 0x105C0, "EventControl", events()).startAt(0x9001),
        enumeration("EventNotification", 0x105C4, "EventControl",
                    entriesInOrder({"Off", "GigEVisionEvent", "GigEVisionEventData"}))
            .selectedBy("EventSelector"),

        // The action commands the camera sends itself.
        integer("TDActionCommandSelector", 0x105D0, "ActionControl").range(0, 3),
        integer("TDDeviceKey", 0x105D4, "ActionControl"),
        integer("TDGroupKey", 0x105D8, "ActionControl"),
        integer("ActionCommandAckIPAddress", 0x105DC, "ActionControl").selectedBy("ActionCommandAckIPSelector"),
        integer("ActionCommandAckTimeout", 0x105E0, "ActionControl").range(0, 10000).startAt(100).in("ms"),
        integer("ActionCommandRetrys", 0x105E4, "ActionControl").range(0, 10).startAt(3),

        // Counters.
        enumeration("CounterSelector", 0x10600, "CounterAndTimerControl", numberedEntries("Counter", 1, 4)).startAt(1),
        enumeration("CounterEventSource", 0x10604, "CounterAndTimerControl", counterSources()).startAt(7)
            .selectedBy("CounterSelector"),
        enumeration("CounterEventActivation", 0x10608, "CounterAndTimerControl", activations()).startAt(2)
            .selectedBy("CounterSelector"),
        integer("CounterValue", 0x1060C, "CounterAndTimerControl").selectedBy("CounterSelector"),
        integer("CounterValueAtReset", 0x10610, "CounterAndTimerControl").readOnly().selectedBy("CounterSelector"),
        command("CounterReset", 0x10614, "CounterAndTimerControl").selectedBy("CounterSelector"),
        enumeration("CounterResetSource", 0x10618, "CounterAndTimerControl", counterSources()).startAt(7)
            .selectedBy("CounterSelector"),
        enumeration("CounterResetActivation", 0x1061C, "CounterAndTimerControl", activations()).startAt(2)
            .selectedBy("CounterSelector"),
        integer("CounterDuration", 0x10620, "CounterAndTimerControl").selectedBy("CounterSelector"),
        enumeration("CounterStatus", 0x10624, "CounterAndTimerControl",
                    entriesInOrder({"CounterIdle", "CounterTriggerWait", "CounterActive", "CounterCompleted",
                                    "CounterOverflow"}))
            .readOnly().volatileValue().selectedBy("CounterSelector"),
    };
}

}  // namespace description
}  // namespace camsim
