#include "launcher/setup/PhoneResources.h"

namespace tavrin {

int mirrorResourceForSdk(int sdk) {
  switch (sdk) {
    case 19: return RESOURCE_MIRROR_SDK19;
    case 21:
    case 22: return RESOURCE_MIRROR_SDK21;
    case 23: return RESOURCE_MIRROR_SDK23;
    case 24: return RESOURCE_MIRROR_SDK24;
    case 25: return RESOURCE_MIRROR_SDK25;
    default: return 0;
  }
}

}  // namespace tavrin
