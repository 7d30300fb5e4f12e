#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("Usage: quillmarsh-cli [options] FILE...\n"
                "Converts video files into movies for the PSP.\n");
    return 0;
  }
  std::fprintf(stderr, "quillmarsh-cli: no files given (try --help)\n");
  return 2;
}
