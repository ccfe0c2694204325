#pragma once

#include <cstdint>
#include <string>

// Where the phone programs listen. Over USB every connection comes through
// adb's forwards, which arrive on the phone's loopback, so that is the
// default: the phone's Wi-Fi network cannot reach the screen or the input.
// Only a person who turns Wi-Fi on asks for more, through the environment,
// which the phone daemon hands on to the programs it starts.
//
//   TAVRIN_LISTEN_ADDRESS   unset or empty: 127.0.0.1
//                           "any": every address (0.0.0.0)
//                           a dotted IPv4 address: that one
namespace tavrin {

constexpr const char* LISTEN_ADDRESS_VARIABLE = "TAVRIN_LISTEN_ADDRESS";

struct ListenAddress {
  uint32_t address = 0x7f000001;  // host byte order
  bool valid = true;              // false: the text was no address, loopback is used
};

// The rule above for one value of the variable (null: unset).
ListenAddress parseListenAddress(const char* text);
// parseListenAddress(getenv(LISTEN_ADDRESS_VARIABLE)).
ListenAddress phoneListenAddress();
// "127.0.0.1", "0.0.0.0", ...
std::string listenAddressText(uint32_t address);

}  // namespace tavrin
