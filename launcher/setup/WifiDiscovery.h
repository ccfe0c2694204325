#pragma once

// Finding the phone on the local network without a cable: one UDP datagram
// to the broadcast address of each private IPv4 network this computer is on,
// port 9092, which a responder on the phone answers from the phone's own
// address (probe and answer in common/protocol/DiscoveryProtocol.h).
//
// Nothing is kept between calls: every discovery opens its own sockets.

#include <chrono>
#include <string>
#include <vector>

#include "common/Ports.h"
#include "common/protocol/DiscoveryProtocol.h"

namespace tavrin {

constexpr int DISCOVERY_TRIES = 5;
constexpr std::chrono::milliseconds DISCOVERY_PAUSE{50};
// A phone answers in milliseconds on a quiet network, but Wi-Fi power saving
// and busy access points delay it far longer; two seconds per try.
constexpr std::chrono::milliseconds DISCOVERY_RECEIVE_TIMEOUT{2000};

struct DiscoveryOptions {
  std::chrono::milliseconds receiveTimeout = DISCOVERY_RECEIVE_TIMEOUT;
  int port = DISCOVERY_PORT;
};

// One IPv4 network this computer is on, host byte order.
struct LocalNetwork {
  uint32_t address = 0;
  uint32_t netmask = 0;
  uint32_t broadcast = 0;
  bool contains(uint32_t other) const { return (other & netmask) == (address & netmask); }
};

// 10/8, 172.16/12 and 192.168/16: the ranges of home and office networks.
bool isPrivateAddress(uint32_t address);
// The private networks of the interfaces that are up and can broadcast, in
// getifaddrs order (loopback and point-to-point links never).
std::vector<LocalNetwork> localNetworks();
// Dotted text of an address in host byte order.
std::string addressText(uint32_t address);
// True for a datagram that begins with the answer text.
bool isDiscoveryAnswer(const char* data, size_t size);

// Probes every network of `networks`: up to five tries, each one probe to
// every network's broadcast address, then every datagram that arrives until
// the try's time-out is read; the first answer from an address on the
// network its probe went to wins. 50 ms between unanswered tries. The
// answering address as dotted text, or empty text; no network sends nothing.
std::string findPhoneOn(const std::vector<LocalNetwork>& networks, const DiscoveryOptions& options = {});
// findPhoneOn(localNetworks()).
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
