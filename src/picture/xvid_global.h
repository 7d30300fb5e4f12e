#pragma once

namespace qm {

// XviD's global initialisation (XVID_GBL_INIT, CPU features detected by the library), done
// once per process however many threads ask. Both the frame converter's colour conversion
// and the MPEG-4 encoder need it.
void EnsureXvidInitialised();

}  // namespace qm
