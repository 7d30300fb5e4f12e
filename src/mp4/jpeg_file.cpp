#include "mp4/jpeg_file.h"

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "mp4/mp4_writer.h"

namespace qm {
namespace {

// The library's own error manager ends the process; this one returns to the caller.
struct ReturningErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void JumpBack(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ReturningErrorManager*>(cinfo->err);
  std::longjmp(manager->jump, 1);
}

// The libraries' own messages are switched off everywhere in the program.
void Silence(j_common_ptr) {}

struct JpegCompression {
  jpeg_compress_struct cinfo{};
  ReturningErrorManager errors{};
  bool created = false;

  JpegCompression() {
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JumpBack;
    errors.base.output_message = Silence;
  }
  ~JpegCompression() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  JpegCompression(const JpegCompression&) = delete;
  JpegCompression& operator=(const JpegCompression&) = delete;
};

// Everything the library may abort is in here, and nothing in here has a destructor: the
// jump back skips no cleanup. The owners live in the caller.
bool Compress(JpegCompression& jpeg, std::FILE* file, const uint8_t* rgb) {
  if (setjmp(jpeg.errors.jump)) return false;
  jpeg_create_compress(&jpeg.cinfo);
  jpeg.created = true;
  jpeg_stdio_dest(&jpeg.cinfo, file);
  jpeg.cinfo.image_width = kThumbnailWidth;
  jpeg.cinfo.image_height = kThumbnailHeight;
  jpeg.cinfo.input_components = 3;
  jpeg.cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&jpeg.cinfo);
  jpeg_set_quality(&jpeg.cinfo, 100, TRUE);
  jpeg_start_compress(&jpeg.cinfo, TRUE);
  while (jpeg.cinfo.next_scanline < jpeg.cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + static_cast<size_t>(jpeg.cinfo.next_scanline) *
                                                  kThumbnailWidth * 3);
    jpeg_write_scanlines(&jpeg.cinfo, &row, 1);
  }
  jpeg_finish_compress(&jpeg.cinfo);
  return true;
}

}  // namespace

int WriteJpeg(const std::string& path, const uint8_t* rgb) {
  if (!rgb) return -1;
  JpegCompression jpeg;
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file) return -1;
  bool compressed = Compress(jpeg, file.get(), rgb);
  bool closed = std::fclose(file.release()) == 0;
  if (!compressed || !closed) {
    // Only a file of ours goes; a device standing in for the path stays.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) std::remove(path.c_str());
    return -1;
  }
  return 0;
}

}  // namespace qm
