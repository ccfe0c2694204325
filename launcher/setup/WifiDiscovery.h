#pragma once

// Finding the phone on the local network without a cable: one UDP datagram
// to the broadcast address of the PC's 192.168 network, port 9092, which a
// responder on the phone answers from the phone's own address.
//
//   probe  : "Tavrin:Who's there?"  19 bytes, no terminator
//   answer : "Tavrin:I'm here." ... a datagram beginning with these 16 bytes
//
// Nothing is kept between calls: every discovery opens its own socket.

#include <chrono>
#include <string>
#include <vector>

#include "common/Ports.h"

namespace tavrin {

constexpr char DISCOVERY_PROBE[] = "Tavrin:Who's there?";
constexpr char DISCOVERY_ANSWER[] = "Tavrin:I'm here.";
constexpr int DISCOVERY_TRIES = 5;
constexpr std::chrono::milliseconds DISCOVERY_PAUSE{50};
// A phone answers in milliseconds on a quiet network, but Wi-Fi power saving
// and busy access points delay it far longer; two seconds per try.
constexpr std::chrono::milliseconds DISCOVERY_RECEIVE_TIMEOUT{2000};

struct DiscoveryOptions {
  std::chrono::milliseconds receiveTimeout = DISCOVERY_RECEIVE_TIMEOUT;
  int port = DISCOVERY_PORT;
};

// The first address containing "192.168." anywhere, or empty text.
std::string pickLocalAddress(const std::vector<std::string>& addresses);
// The IPv4 addresses of this computer's interfaces, in getifaddrs order.
std::vector<std::string> localAddresses();
// pickLocalAddress(localAddresses()).
std::string findLocalAddress();

// The local address up to and including its last '.', then "255".
std::string broadcastAddressFor(const std::string& localAddress);
// True for a datagram that begins with the answer text.
bool isDiscoveryAnswer(const char* data, size_t size);

// Probes from `localAddress`'s network: up to five tries, each one probe and
// one datagram received (or the time-out), 50 ms between unanswered tries.
// The answering address as dotted text, or empty text; an empty local
// address sends nothing.
std::string findPhoneFrom(const std::string& localAddress, const DiscoveryOptions& options = {});
// findPhoneFrom(findLocalAddress()).
std::string findPhone(const DiscoveryOptions& options = {});

// The "wifi" check: a phone found and its daemon answering a ping on 9191.
// RESULT_OK, RESULT_NO_WIFI_PHONE, RESULT_DAEMON_SETUP_FAILED (no
// networking) or RESULT_DAEMON_NO_ANSWER.
int checkWifi(const DiscoveryOptions& options = {});
// The Wi-Fi preparation: launch parameters (discovery, the companion app's
// display), then the phone daemon at the address found. The first failing
// step's code.
int prepareWifiPhone();

}  // namespace tavrin
