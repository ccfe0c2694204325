/*
 * Test phone device that appends each input call to calls as one text line and answers with the
 * settable result. Tests can compare exact command sequences and make sends fail.
 */
#pragma once

#include <string>
#include <vector>

#include "inputhelper/InputHelperApi.h"

namespace tavrin::test {

// A phone device that writes each call as one line, e.g.
// "points 5: 514@(15,15) 3@(30,45)", "multi 6: 514@(15,15)", "touch 2 (150,7)",
// "special 8", "char 195". Answers with `result`.
class RecordingDevice : public IADBDevice {
 public:
  std::vector<std::string> calls;
  HRESULT result = S_OK;
  // The reference count only counts. Release never frees, so a test can keep the device on its
  // stack.
  uint32_t refs = 1;

  HRESULT QueryInterface(const GUID&, void**) override { return E_NOTIMPL; }
  uint32_t AddRef() override { return ++refs; }
  uint32_t Release() override { return --refs; }

  HRESULT Touch(int32_t x, int32_t y, int32_t action) override {
    return record("touch " + std::to_string(action) + " " + at(x, y));
  }
  HRESULT MultiTouch(int32_t count, const int32_t* ids, const int32_t* xs, const int32_t* ys,
                     int32_t action) override {
    std::string line = "multi " + std::to_string(action) + ":";
    for (int32_t i = 0; i < count; ++i) line += " " + std::to_string(ids[i]) + "@" + at(xs[i], ys[i]);
    return record(line);
  }
  HRESULT MultiTouchPoints(int32_t count, const tagID_POINTW* points, int32_t action) override {
    std::string line = "points " + std::to_string(action) + ":";
    for (int32_t i = 0; i < count; ++i)
      line += " " + std::to_string(int32_t(points[i].id)) + "@" + at(int32_t(points[i].x), int32_t(points[i].y));
    return record(line);
  }
  HRESULT PressKey(int32_t code) override { return record("key " + std::to_string(code)); }
  HRESULT IsKeySupported(int32_t code) override { return record("supported " + std::to_string(code)); }
  // The char goes through uint8_t, so bytes above 127 print as 128–255, for example 195, not as
  // negative numbers.
  HRESULT TypeChar(char c) override { return record("char " + std::to_string(uint8_t(c))); }
  HRESULT PressSpecialKey(int32_t key) override { return record("special " + std::to_string(key)); }

 private:
  static std::string at(int32_t x, int32_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
  HRESULT record(std::string line) {
    calls.push_back(std::move(line));
    return result;
  }
};

}  // namespace tavrin::test
