#include "picture/xvid_global.h"

#include <xvid.h>

#include <mutex>

namespace qm {

void EnsureXvidInitialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    xvid_gbl_init_t init{};
    init.version = XVID_VERSION;
    init.cpu_flags = 0;  // let the library detect the processor
    xvid_global(nullptr, XVID_GBL_INIT, &init, nullptr);
  });
}

}  // namespace qm
