// The host's event numbers (KORVA_MessageId) and the camera's event names:
// one table for the event selector feature and for the message thread.
//
// The event selector writes a number's name and lists the names the camera
// offers under their numbers; the message thread reports a received event
// under the number of its name, but only for the names of 1 and 10 to 37
// (the events the host's message callback knows); any other event reaches
// the callback as 0.
#pragma once

#include <cstddef>
#include <cstring>

namespace eventids {

struct EventName {
  int id;
  const char* name;
};

// Every numbered event, in number order.  Numbers without a name: 0, 2 to 9,
// 47 to 49, 64 and 67 to 79 (Counter8Start is 65, not 64).
inline constexpr EventName kEvents[] = {
    {1, "IOChanged"},
    {10, "GigEVisionError"},
    {11, "EventLost"},
    {12, "TemperatureExceeded"},
    {13, "GigEVisionHeartbeatTimeOut"},
    {14, "TriggerOverlapped"},
    {15, "TriggerSkipped"},
    {16, "ExposureStart"},
    {17, "ExposureEnd"},
    {18, "TriggerReady"},
    {19, "FrameStart"},
    {20, "FrameEnd"},
    {21, "Line0RisingEdge"},
    {22, "Line0FallingEdge"},
    {23, "Line1RisingEdge"},
    {24, "Line1FallingEdge"},
    {25, "Line2RisingEdge"},
    {26, "Line2FallingEdge"},
    {27, "Line3RisingEdge"},
    {28, "Line3FallingEdge"},
    {29, "Line4RisingEdge"},
    {30, "Line4FallingEdge"},
    {31, "Line5RisingEdge"},
    {32, "Line5FallingEdge"},
    {33, "EndOfSequenceExposure"},
    {34, "PWM0OverPower"},
    {35, "PWM1OverPower"},
    {36, "PWM2OverPower"},
    {37, "PWM3OverPower"},
    {38, "Software"},
    {39, "Action1"},
    {40, "Action2"},
    {41, "Action3"},
    {42, "Action4"},
    {43, "Link0Up"},
    {44, "Link0Down"},
    {45, "Link1Up"},
    {46, "Link1Down"},
    {50, "Counter1Start"},
    {51, "Counter1End"},
    {52, "Counter2Start"},
    {53, "Counter2End"},
    {54, "Counter3Start"},
    {55, "Counter3End"},
    {56, "Counter4Start"},
    {57, "Counter4End"},
    {58, "Counter5Start"},
    {59, "Counter5End"},
    {60, "Counter6Start"},
    {61, "Counter6End"},
    {62, "Counter7Start"},
    {63, "Counter7End"},
    {65, "Counter8Start"},
    {66, "Counter8End"},
    {80, "Timer1Start"},
    {81, "Timer1End"},
    {82, "Timer2Start"},
    {83, "Timer2End"},
    {84, "Timer3Start"},
    {85, "Timer3End"},
    {86, "Timer4Start"},
    {87, "Timer4End"},
    {88, "Timer5Start"},
    {89, "Timer5End"},
    {90, "Timer6Start"},
    {91, "Timer6End"},
    {92, "Timer7Start"},
    {93, "Timer7End"},
    {94, "Timer8Start"},
    {95, "Timer8End"},
};
inline constexpr std::size_t kEventCount = sizeof kEvents / sizeof kEvents[0];

// The number of GigE Vision error events (identifiers 0x8001 to 0x8FFF).
inline constexpr int kGigEVisionError = 10;

// The name of a number; null for a number without one.
inline const char* nameOf(int id) {
  for (const EventName& e : kEvents)
    if (e.id == id) return e.name;
  return nullptr;
}

// The number of a name; -1 for a name the table lacks.
inline int idOf(const char* name) {
  if (!name) return -1;
  for (const EventName& e : kEvents)
    if (std::strcmp(e.name, name) == 0) return e.id;
  return -1;
}

// The number the message thread reports for an event of this name: the
// table's number for IOChanged (1) and GigEVisionError to PWM3OverPower (10
// to 37); 0 for every other name.
inline int messageNumberOf(const char* name) {
  const int id = idOf(name);
  return id == 1 || (id >= 10 && id <= 37) ? id : 0;
}

}  // namespace eventids
