// The vorlo executable. For now it knows one command: `version`.
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
  std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "version") {
    std::printf("vorlo %s\n", VORLO_VERSION);
    return 0;
  }
  std::fprintf(stderr, "usage: vorlo version\n");
  return 2;
}
