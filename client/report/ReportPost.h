#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin {

// Posts `body` to http://SERVER/pdata.php?do=matrix (SERVER "host" or
// "host:port", port 80 by default) as an HTTP/1.0 request with the
// statistics server's headers. True once the server answered with a status
// line; the answer's body is not read. Gives up after 60 s without progress
// (connect, send or answer), so a dead server cannot hold the client forever.
bool postReport(const std::string& server, const std::vector<uint8_t>& body);

// The server address from TAVRIN_STATS_SERVER; empty when reports are off.
std::string statsServer();

}  // namespace tavrin
