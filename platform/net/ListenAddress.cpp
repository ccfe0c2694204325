/*
 * Turns the listen-address variable's text into a host-order IPv4 address. Null or empty text
 * keeps the loopback default, "any" gives 0, and text inet_pton rejects keeps loopback but is
 * flagged invalid. It also formats an address back to dotted text.
 */
#include "platform/net/ListenAddress.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>

namespace tavrin {

ListenAddress parseListenAddress(const char* text) {
  ListenAddress result;
  if (!text || !*text) return result;
  if (std::strcmp(text, "any") == 0) {
    result.address = 0;
    return result;
  }
  in_addr parsed{};
  if (inet_pton(AF_INET, text, &parsed) != 1) {
    result.valid = false;
    return result;
  }
  result.address = ntohl(parsed.s_addr);
  return result;
}

ListenAddress phoneListenAddress() { return parseListenAddress(std::getenv(LISTEN_ADDRESS_VARIABLE)); }

std::string listenAddressText(uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace tavrin
