#pragma once

// The companion app's display query over Thrift (AppConnection::AppInfo,
// binary protocol over a buffered socket transport). One query connects
// twice, one connection per call, and keeps nothing afterwards.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/Ports.h"

namespace tavrin {

constexpr std::chrono::milliseconds APP_CONNECT_TIMEOUT{2000};

// How long one call may wait for the app to take or answer a request once
// connected; a service that accepts and never answers must not hold the launch.
constexpr std::chrono::milliseconds APP_CALL_TIMEOUT{5000};

struct AppServiceOptions {
  int port = APP_PORT;
  std::chrono::milliseconds callTimeout = APP_CALL_TIMEOUT;
  // When given, the text of the exception that ended or weakened the query.
  std::string* failure = nullptr;
};

// The phone display's width and height (getDeviceInfo) and orientation
// (getDpyOri) from the app at `address`. False when there is no address or
// getDeviceInfo fails in any way; a failing getDpyOri gives orientation -1
// and still succeeds. Catches every exception; writes nothing to stderr.
bool readDisplayFromApp(const char* address, int32_t* width, int32_t* height, int32_t* orientation,
                        const AppServiceOptions& options = {});

}  // namespace tavrin
