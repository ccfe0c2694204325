#include "client/report/ReportCrc.h"

#include "common/Crc32.h"

namespace tavrin {

uint32_t reportCrc(const uint8_t* data, size_t size) {
  if (!data || size == 0) return 0x1002;
  uint32_t crc = 0xFFFFEFFDu;
  for (size_t i = 0; i < size; ++i) crc = crc32Step(crc, data[i]);
  return ~crc;
}

}  // namespace tavrin
