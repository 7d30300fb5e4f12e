# Third-party libraries, all from Debian 12 packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET
  libavformat libavcodec libavutil libswresample libswscale)
# The picture filters (deinterlacing, turning, subtitles) of the decoding front end only.
pkg_check_modules(AVFILTER REQUIRED IMPORTED_TARGET libavfilter)
pkg_check_modules(X264 REQUIRED IMPORTED_TARGET x264)
find_package(JPEG REQUIRED)

# XviD and FAAC ship no pkg-config files.
find_path(XVID_INCLUDE_DIR xvid.h REQUIRED)
find_library(XVID_LIBRARY xvidcore REQUIRED)
add_library(qm_xvid INTERFACE)
target_include_directories(qm_xvid SYSTEM INTERFACE ${XVID_INCLUDE_DIR})
target_link_libraries(qm_xvid INTERFACE ${XVID_LIBRARY})

find_path(FAAC_INCLUDE_DIR faac.h REQUIRED)
find_library(FAAC_LIBRARY faac REQUIRED)
add_library(qm_faac INTERFACE)
target_include_directories(qm_faac SYSTEM INTERFACE ${FAAC_INCLUDE_DIR})
target_link_libraries(qm_faac INTERFACE ${FAAC_LIBRARY})

if(QM_BUILD_GUI)
  find_package(Qt6 REQUIRED COMPONENTS Widgets DBus Network Test)
endif()
if(QM_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QM_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
