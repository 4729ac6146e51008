/*
 * Turns laid-out pages into a complete PDF held in a string. Draw makes one Drawer, has Content
 * write the drawing operators for each page, then has Finish wrap them in PDF objects. The order
 * matters because the pages share fonts_: Content encodes text through it, and Finish then writes
 * the faces reported as used. The logo is decoded once in the constructor and shared too. Boxes
 * arrive in hundredths of a millimetre, are handled in millimetres and leave in points.
 */
#include "docengine/pdf/draw.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "docengine/fonts.h"
#include "docengine/pdf/font_embed.h"
#include "docengine/pdf/image.h"
#include "docengine/pdf/objects.h"

namespace vorlo::docengine::pdf {
namespace {

// 72 points and 25.4 mm both make an inch, so 1 mm is about 2.835 pt and a page width of 21000, or
// 210 mm, gives about 595.28 pt.
constexpr double kPtPerMM = 72.0 / 25.4;

// Layout lengths are hundredths of a millimetre from the top-left corner; PDF points run from
// the bottom-left corner of the page.
double X(double mm) { return mm * kPtPerMM; }

std::string MediaBox(const layout::Page& page) {
  return "[0 0 " + Num(static_cast<double>(page.width) / 100 * kPtPerMM) + " " +
         Num(static_cast<double>(page.height) / 100 * kPtPerMM) + "]";
}

// The fields are UTC and zero-padded, and the parentheses make the result a PDF string ready to
// insert.
std::string DateString(Time t) {
  UTCFields u = UTCOf(t);
  return fmt::format("(D:{:04}{:02}{:02}{:02}{:02}{:02})", u.year, u.month, u.day, u.hour,
                     u.minute, u.second);
}

class Drawer {
 public:
  explicit Drawer(const DrawOptions& o) : o_(o) {
    // Bit 0 of the index selects bold and bit 1 italic. Content builds the same index from the
    // style, so the two must change together.
    for (int i = 0; i < 4; ++i) {
      fonts_[static_cast<size_t>(i)] = std::make_unique<FontUse>(FaceFor(i & 1, i & 2));
    }
    if (!o.logo_data.empty() && (o.logo_type == "PNG" || o.logo_type == "JPG")) {
      try {
        logo_ = DecodeImage(o.logo_data, o.logo_type);
      } catch (const Error&) {
        logo_.reset();  // an unreadable logo is left out, the document is still drawn
      }
    }
  }

  std::string Content(const layout::Page& page) {
    const double page_mm = static_cast<double>(page.height) / 100;
    // Flips the vertical axis: on a 297 mm page, 20 mm from the top is 277 mm from the bottom.
    auto Y = [page_mm](double mm) { return (page_mm - mm) * kPtPerMM; };
    std::string c = "0 G 0 g\n";
    for (const layout::Box& b : page.boxes) {
      double x = b.x / 100.0;
      double y = b.y / 100.0;
      double w = b.w / 100.0;
      double h = b.h / 100.0;
      if (b.kind == "cell" || b.kind == "signature") {
        // The re operator takes the lower-left corner, hence y + h.
        c += fmt::format("{} w {} {} {} {} re S\n", Num((b.kind == "cell" ? 0.15 : 0.3) * kPtPerMM),
                         Num(X(x)), Num(Y(y + h)), Num(w * kPtPerMM), Num(h * kPtPerMM));
      } else if (b.kind == "rule") {
        c += fmt::format("{} w {} {} m {} {} l S\n", Num(0.2 * kPtPerMM), Num(X(x)), Num(Y(y)),
                         Num(X(x + w)), Num(Y(y)));
      } else if (b.kind == "text") {
        if (b.text.empty()) continue;
        size_t face = (b.style.bold ? 1 : 0) + (b.style.italic ? 2 : 0);
        double pt = b.style.size / 10.0;
        double f = 25.4 * pt / 72.0;
        // Centres the font height f in the box and puts the baseline 0.8 of f below its top. At 12
        // pt f is 4.233 mm; with y 10 and h 6 the baseline is 10 + 0.883 + 3.387 = 14.27 mm.
        double base = y + (h - f) / 2 + 0.8 * f;
        std::string hex = fonts_[face]->Encode(b.text);
        if (b.rotation_dd == 0) {
          c += fmt::format("BT /F{} {} Tf 1 0 0 1 {} {} Tm {} Tj ET\n", face + 1, Num(pt),
                           Num(X(x)), Num(Y(base)), hex);
          continue;
        }
        // Turned about the box's centre: the baseline starts half the width back along the
        // text's direction and sits as far below the centre as it does in a level box.
        const double theta = b.rotation_dd / 10.0 * 3.14159265358979323846 / 180;
        const double cos_t = std::cos(theta), sin_t = std::sin(theta);
        const double cx = x + w / 2, cy = y + h / 2, down = base - cy;
        const double sx = cx - w / 2 * cos_t - down * sin_t;
        const double sy = cy - w / 2 * sin_t + down * cos_t;
        // Positive angles turn clockwise: at 900, a quarter turn, the text starts half the box
        // width above the centre and runs down. The second matrix entry is -sin because PDF's
        // vertical axis points up.
        c += fmt::format("BT /F{} {} Tf {} {} {} {} {} {} Tm {} Tj ET\n", face + 1, Num(pt),
                         Num(cos_t), Num(-sin_t), Num(sin_t), Num(cos_t), Num(X(sx)), Num(Y(sy)),
                         hex);
      } else if (b.kind == "image") {
        if (!logo_) continue;
        // The image is a unit square that cm scales and places; q and Q confine that matrix to it,
        // so later boxes keep page coordinates.
        c += fmt::format("q {} 0 0 {} {} {} cm /Im1 Do Q\n", Num(w * kPtPerMM), Num(h * kPtPerMM),
                         Num(X(x)), Num(Y(y + h)));
      } else if (b.kind == "polygon") {
        if (b.points.size() < 3) continue;
        c += fmt::format("{} w ", Num(0.15 * kPtPerMM));
        // A fill of 0 draws the outline alone. Larger values scale from 255 to PDF's range of 0 to
        // 1, so 51 gives 0.2.
        if (b.fill > 0) {
          std::string grey = Num(b.fill / 255.0);
          c += fmt::format("{} {} {} rg ", grey, grey, grey);
        }
        for (size_t i = 0; i < b.points.size(); ++i) {
          c += fmt::format("{} {} {} ", Num(X(b.points[i].first / 100.0)),
                           Num(Y(b.points[i].second / 100.0)), i == 0 ? "m" : "l");
        }
        // Goes back to black after a grey fill, since text is painted with the same fill colour.
        c += b.fill > 0 ? "h B 0 g\n" : "h S\n";
      }
    }
    return c;
  }

  std::string Finish(const std::vector<std::string>& contents,
                     const std::vector<std::string>& media_boxes) {
    ObjectWriter w;
    // Numbers are reserved before the objects are written, because pages name the tree as parent
    // and the tree names the pages as kids.
    int catalog = w.Reserve();
    int tree = w.Reserve();
    int info = w.Reserve();
    std::vector<int> page_nums;
    for (size_t i = 0; i < contents.size(); ++i) page_nums.push_back(w.Reserve());
    std::string resources = "<< /Font <<";
    try {
      for (size_t i = 0; i < 4; ++i) {
        // The name must match the face + 1 that Content wrote into the page.
        if (fonts_[i]->used()) resources += fmt::format(" /F{} {} 0 R", i + 1, fonts_[i]->Write(w));
      }
    } catch (const Error& e) {
      throw errors::Wrap("pdf: draw", e);
    }
    resources += " >> /ProcSet [/PDF /Text /ImageB /ImageC]";
    if (logo_) resources += fmt::format(" /XObject << /Im1 {} 0 R >>", WriteImage(w, *logo_));
    resources += " >>";
    std::string kids;
    for (size_t i = 0; i < contents.size(); ++i) {
      int content = w.Reserve();
      w.PutStream(content, "/Filter /FlateDecode", Deflate(contents[i]));
      w.Put(page_nums[i], fmt::format("<< /Contents {} 0 R /MediaBox {} /Parent {} 0 R "
                                      "/Resources {} /Type /Page >>",
                                      content, media_boxes[i], tree, resources));
      kids += fmt::format("{}{} 0 R", i ? " " : "", page_nums[i]);
    }
    w.Put(tree, fmt::format("<< /Count {} /Kids [{}] /Type /Pages >>", contents.size(), kids));
    std::string cat = "<<";
    if (!o_.lang.empty()) cat += " /Lang " + TextString(o_.lang);
    cat += fmt::format(" /Pages {} 0 R /Type /Catalog >>", tree);
    w.Put(catalog, cat);
    std::string date = DateString(o_.created);
    std::string inf = "<<";
    if (!o_.author.empty()) inf += " /Author " + TextString(o_.author);
    inf += " /CreationDate " + date + " /Creator " + TextString("Vorlo") + " /ModDate " + date +
           " /Producer " + TextString("Vorlo");
    if (!o_.subject.empty()) inf += " /Subject " + TextString(o_.subject);
    if (!o_.title.empty()) inf += " /Title " + TextString(o_.title);
    inf += " >>";
    w.Put(info, inf);
    return w.Finish(catalog, info);
  }

 private:
  // Held by reference, so the options must outlive the Drawer.
  const DrawOptions& o_;
  std::array<std::unique_ptr<FontUse>, 4> fonts_;
  std::optional<Image> logo_;
};

}  // namespace

std::string Draw(const std::vector<layout::Page>& pages,
                 const std::vector<layout::SignatureField>& /*fields*/,
                 const DrawOptions& options) {
  Drawer d(options);
  std::vector<std::string> contents, media_boxes;
  for (const layout::Page& p : pages) {
    contents.push_back(d.Content(p));
    media_boxes.push_back(MediaBox(p));
  }
  // With no pages, one default page is drawn so that the page tree is not empty.
  if (contents.empty()) {
    contents.push_back(d.Content(layout::Page{}));
    media_boxes.push_back(MediaBox(layout::Page{}));
  }
  return d.Finish(contents, media_boxes);
}

}  // namespace vorlo::docengine::pdf
