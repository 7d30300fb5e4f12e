// The reader of an input that is not a regular file: a named pipe, a terminal, a character
// device. Opening or reading one of those with the library's own file reader blocks in the
// kernel until data comes, where no stop can reach it; this reader never blocks for longer
// than a poll period and asks the interrupt callback in between.
#pragma once

#include <memory>
#include <string>

#include "decode/ffmpeg_handles.h"

namespace qm {

// Whether `path` needs a PollingInput: it exists and is neither a regular file, a block
// device nor a folder. Regular files keep the library's own reader and its speed.
bool NeedsPollingInput(const std::string& path);

class PollingInput {
 public:
  // Opens `path` without waiting for a writer. nullptr (error set, in words for the user)
  // when it cannot be opened.
  static std::unique_ptr<PollingInput> open(const std::string& path,
                                            const AVIOInterruptCB& interrupt, std::string& error);
  ~PollingInput();
  PollingInput(const PollingInput&) = delete;
  PollingInput& operator=(const PollingInput&) = delete;

  // For AVFormatContext::pb; owned here, so it must outlive the format context.
  AVIOContext* context() const { return context_; }

 private:
  PollingInput(int fd, const AVIOInterruptCB& interrupt) : fd_(fd), interrupt_(interrupt) {}
  static int read(void* opaque, uint8_t* buffer, int size);

  int fd_;
  AVIOInterruptCB interrupt_;
  AVIOContext* context_ = nullptr;
};

}  // namespace qm
