// The native stand-in agent of the AI turn benchmark: answers at once. The
// registration runs ("mcp …") exit 0; a Claude turn ("-p …") prints its
// answer; a Codex turn writes it to the file after --output-last-message.
// Uses only the C library, so that starting it costs what starting a small
// program costs.
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kAnswer = R"({"answer":"done","proposals":[]})";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "-p") == 0) {
    std::printf(R"({"type":"result","structured_output":%s})", kAnswer);
    return 0;
  }
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--output-last-message") == 0) {
      std::FILE* out = std::fopen(argv[i + 1], "w");
      if (out == nullptr) {
        return 1;
      }
      std::fputs(kAnswer, out);
      return std::fclose(out) == 0 ? 0 : 1;
    }
  }
  return 0;
}
