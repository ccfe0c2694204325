#pragma once

// Wi-Fi discovery on UDP 9092: the PC broadcasts the probe, the phone's
// responder answers it from the phone's own address.
//
//   probe  : "Tavrin:Who's there?"  19 bytes, no terminator
//   answer : "Tavrin:I'm here." ... a datagram beginning with these 16 bytes
namespace tavrin {

constexpr char DISCOVERY_PROBE[] = "Tavrin:Who's there?";
constexpr char DISCOVERY_ANSWER[] = "Tavrin:I'm here.";

}  // namespace tavrin
