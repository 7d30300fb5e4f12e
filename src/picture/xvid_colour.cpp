#include "picture/xvid_colour.h"

// libxvidcore 1.3 answers XVID_GBL_CONVERT only for planar input (XVID_ERR_FORMAT for YUY2,
// BGRA and BGR), so the packed converters are taken from the library's static archive,
// where they are plain C functions. The C versions are used on purpose: their output does
// not depend on the processor.
extern "C" {
void yuyv_to_yv12_c(uint8_t* x_ptr, int x_stride, uint8_t* y_dst, uint8_t* u_dst, uint8_t* v_dst,
                    int y_stride, int uv_stride, int width, int height, int vflip);
void bgra_to_yv12_c(uint8_t* x_ptr, int x_stride, uint8_t* y_dst, uint8_t* u_dst, uint8_t* v_dst,
                    int y_stride, int uv_stride, int width, int height, int vflip);
void bgr_to_yv12_c(uint8_t* x_ptr, int x_stride, uint8_t* y_dst, uint8_t* u_dst, uint8_t* v_dst,
                   int y_stride, int uv_stride, int width, int height, int vflip);
}

namespace qm {

bool XvidPackedToPlanar(PixelFormat format, const uint8_t* src, int srcStride, int width,
                        int height, uint8_t* y, uint8_t* u, uint8_t* v, int yStride, int uvStride,
                        bool vflip) {
  using Converter = void (*)(uint8_t*, int, uint8_t*, uint8_t*, uint8_t*, int, int, int, int, int);
  Converter convert = nullptr;
  switch (format) {
    case PixelFormat::YUY2:
      convert = yuyv_to_yv12_c;
      break;
    case PixelFormat::RGB32:
      convert = bgra_to_yv12_c;
      break;
    case PixelFormat::RGB24:
      convert = bgr_to_yv12_c;
      break;
    default:
      return false;
  }
  // The library only reads the source, whatever its prototype says.
  convert(const_cast<uint8_t*>(src), srcStride, y, u, v, yStride, uvStride, width, height,
          vflip ? 1 : 0);
  return true;
}

}  // namespace qm
