/*
 * Serves the built-in faces: the first FaceFor call runs Load, which finds each font's bytes with
 * FontData, parses them and keeps the faces for later calls.
 */
#include "docengine/fonts.h"

#include <array>
#include <span>

#include "base/embed.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> docengine_fonts();
}  // namespace vorlo::embedded

namespace vorlo::docengine {
namespace {

struct Faces {
  std::array<std::unique_ptr<const Face>, 4> faces;  // regular, bold, italic, bold italic
};

std::string_view FontData(std::string_view file) {
  for (const EmbeddedFile& f : embedded::docengine_fonts()) {
    if (f.path == file) return f.data;
  }
  throw Panic("layout: embedded font: missing " + std::string(file));
}

const Faces& Load() {
  // The language runs this initialiser once, even when threads race to the first call; if it
  // throws, the next call tries again.
  static const Faces faces = [] {
    static constexpr std::string_view kNames[] = {
        "LiberationSans", "LiberationSans-Bold", "LiberationSans-Italic",
        "LiberationSans-BoldItalic"};
    Faces out;
    for (size_t i = 0; i < 4; ++i) {
      // The regular face's name has no suffix, but its file name does.
      std::string file = std::string(kNames[i] == "LiberationSans" ? "LiberationSans-Regular"
                                                                   : kNames[i]) + ".ttf";
      try {
        out.faces[i] = Face::Load(std::string(kNames[i]), FontData(file));
      } catch (const Error& e) {
        throw Panic("layout: embedded font: " + std::string(e.what()));
      }
    }
    return out;
  }();
  return faces;
}

}  // namespace

const Face& FaceFor(bool bold, bool italic) {
  // Same order as kNames: bold adds 1, italic 2, so bold italic is 3.
  return *Load().faces[(bold ? 1 : 0) + (italic ? 2 : 0)];
}

}  // namespace vorlo::docengine
