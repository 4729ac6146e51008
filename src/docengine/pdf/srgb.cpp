// The sRGB display profile (ICC version 4.2, 532 bytes): D50 white, the sRGB primaries adapted
// from D65 with the Bradford transform, and the sRGB parametric tone curve.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "docengine/pdf/pdfa.h"

namespace vorlo::docengine::pdf {
namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;
using Vec3 = std::array<double, 3>;

Mat3 Mul(const Mat3& a, const Mat3& b) {
  // The braces zero the matrix, which the sums below rely on.
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

Vec3 Mul(const Mat3& a, const Vec3& v) {
  Vec3 r{};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i] += a[i][k] * v[k];
  return r;
}

// The adjugate divided by the determinant.
Mat3 Inverse(const Mat3& m) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cyclic indexes build the cofactor's sign in. For i = 0, j = 1 they give m[1][2] * m[2][0]
      // - m[1][0] * m[2][2], the minor already negated.
      int r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
      c[j][i] = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];  // transposed cofactor
    }
  }
  // The determinant reuses the cofactors of the first row, so it must be taken before they are
  // divided. Both matrices passed in are fixed and invertible.
  double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
  for (auto& row : c)
    for (double& v : row) v /= det;
  return c;
}

// ICC numbers are big-endian, so the highest byte goes first whatever the host order.
void Put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<char>((v >> s) & 0xFF));
}
void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}
void PutS15(std::string& out, double v) {
  double scaled = v * 65536.0;
  // Values have 16 fractional bits and halves round away from zero: 1.0 becomes 00 01 00 00 and
  // 0.9642 becomes 63190, or 00 00 F6 D6. Negative values keep their two's complement bits in the
  // cast.
  auto r = static_cast<int32_t>(scaled < 0 ? -std::floor(-scaled + 0.5) : std::floor(scaled + 0.5));
  Put32(out, static_cast<uint32_t>(r));
}

std::string Mluc(std::u16string_view text) {
  std::string d = "mluc";
  Put32(d, 0);
  Put32(d, 1);
  Put32(d, 12);
  d += "enUS";
  Put32(d, static_cast<uint32_t>(text.size() * 2));
  // The text starts at byte 28, after 16 bytes of header and one 12-byte record. The length before
  // it counts bytes, two for each UTF-16 unit.
  Put32(d, 28);
  for (char16_t c : text) Put16(d, static_cast<uint16_t>(c));
  return d;
}

std::string XYZ(double x, double y, double z) {
  std::string d = "XYZ ";
  Put32(d, 0);
  PutS15(d, x);
  PutS15(d, y);
  PutS15(d, z);
  return d;
}

std::string Build() {
  const double xy[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  const Vec3 d65 = {0.3127 / 0.3290, 1.0, 0.3583 / 0.3290};
  const Vec3 d50 = {0.9642, 1.0, 0.8249};
  Mat3 p{};
  for (int c = 0; c < 3; ++c) {
    double x = xy[c][0], y = xy[c][1];
    // Each column is one primary's XYZ at Y = 1; red gives X = 0.64 / 0.33, about 1.939.
    p[0][c] = x / y;
    p[1][c] = 1.0;
    p[2][c] = (1 - x - y) / y;
  }
  // v holds the amount of each primary needed for full red, green and blue to add up to D65. The
  // loop below scales the columns by it.
  Vec3 v = Mul(Inverse(p), d65);
  Mat3 rgb65 = p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) rgb65[r][c] *= v[c];
  const Mat3 bradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367},
                          {0.0389, -0.0685, 1.0296}}};
  Vec3 cone65 = Mul(bradford, d65);
  Vec3 cone50 = Mul(bradford, d50);
  Mat3 diag{};
  for (int i = 0; i < 3; ++i) diag[i][i] = cone50[i] / cone65[i];
  // Read from right to left: convert to cone responses, scale each from D65 to D50, convert back.
  Mat3 adapt = Mul(Mul(Inverse(bradford), diag), bradford);
  Mat3 m50 = Mul(adapt, rgb65);

  std::string chad = "sf32";
  Put32(chad, 0);
  for (const auto& row : adapt)
    for (double x : row) PutS15(chad, x);
  std::string para = "para";
  Put32(para, 0);
  // Function type 3 takes the five values below in the order g, a, b, c, d: (aX + b)^g from d
  // upwards and cX beneath it.
  Put16(para, 3);
  Put16(para, 0);
  for (double x : {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}) PutS15(para, x);

  struct Tag {
    const char* sig;
    std::string data;
  };
  std::vector<Tag> tags = {
      {"desc", Mluc(u"Vorlo sRGB")},
      {"cprt", Mluc(u"No copyright, use freely")},
      {"wtpt", XYZ(0.9642, 1.0, 0.8249)},
      {"chad", chad},
      {"rXYZ", XYZ(m50[0][0], m50[1][0], m50[2][0])},
      {"gXYZ", XYZ(m50[0][1], m50[1][1], m50[2][1])},
      {"bXYZ", XYZ(m50[0][2], m50[1][2], m50[2][2])},
      {"rTRC", para},
      {"gTRC", para},
      {"bTRC", para},
  };
  // Tag offsets count from the start of the profile. Ten tags give 128 + 4 + 120 = 252, and 280
  // bytes of data bring the total to 532.
  const uint32_t data_start = 128 + 4 + 12 * static_cast<uint32_t>(tags.size());
  std::string area;
  std::string table;
  Put32(table, static_cast<uint32_t>(tags.size()));
  std::vector<std::pair<std::string, uint32_t>> written;  // identical blocks are shared
  for (const Tag& t : tags) {
    uint32_t offset = 0;
    bool found = false;
    // The three tone curves are equal, so their 32 bytes are stored once and all three table
    // entries share one offset.
    for (const auto& [bytes, at] : written) {
      if (bytes == t.data) {
        offset = at;
        found = true;
        break;
      }
    }
    if (!found) {
      offset = data_start + static_cast<uint32_t>(area.size());
      written.emplace_back(t.data, offset);
      area += t.data;
      while (area.size() % 4 != 0) area.push_back('\0');
    }
    table += t.sig;
    Put32(table, offset);
    // The table records the size without padding, although each block is padded to a multiple of
    // four.
    Put32(table, static_cast<uint32_t>(t.data.size()));
  }
  // The header comes first in the file but is built last, because it begins with the total size.
  // Its fields must add up to exactly 128 bytes or the offsets above would be wrong.
  std::string h;
  Put32(h, data_start + static_cast<uint32_t>(area.size()));
  Put32(h, 0);
  Put32(h, 0x04200000);
  h += "mntr";
  h += "RGB ";
  h += "XYZ ";
  // A constant instead of the clock keeps the profile bytes identical from run to run.
  for (uint16_t n : {2026, 1, 1, 0, 0, 0}) Put16(h, n);
  h += "acsp";
  h.append(28, '\0');
  PutS15(h, 0.9642);
  PutS15(h, 1.0);
  PutS15(h, 0.8249);
  h += "VRLO";
  h.append(44, '\0');
  return h + table + area;
}

}  // namespace

const std::string& SRGBProfile() {
  // C++ makes concurrent first callers wait for this initialisation, and the reference stays valid
  // until the program exits.
  static const std::string profile = Build();
  return profile;
}

}  // namespace vorlo::docengine::pdf
