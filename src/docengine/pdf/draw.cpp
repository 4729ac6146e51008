#include "docengine/pdf/draw.h"

#include <array>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "docengine/fonts.h"
#include "docengine/pdf/font_embed.h"
#include "docengine/pdf/image.h"
#include "docengine/pdf/objects.h"

namespace vorlo::docengine::pdf {
namespace {

constexpr double kPtPerMM = 72.0 / 25.4;
constexpr double kPageHeightMM = 297.0;
const std::string kMediaBox = "[0 0 " + Num(210 * kPtPerMM) + " " + Num(297 * kPtPerMM) + "]";

// Layout lengths are hundredths of a millimetre from the top-left corner; PDF points run from
// the bottom-left corner.
double X(double mm) { return mm * kPtPerMM; }
double Y(double mm) { return (kPageHeightMM - mm) * kPtPerMM; }

std::string DateString(Time t) {
  UTCFields u = UTCOf(t);
  return fmt::format("(D:{:04}{:02}{:02}{:02}{:02}{:02})", u.year, u.month, u.day, u.hour,
                     u.minute, u.second);
}

class Drawer {
 public:
  explicit Drawer(const DrawOptions& o) : o_(o) {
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
    std::string c = "0 G 0 g\n";
    for (const layout::Box& b : page.boxes) {
      double x = b.x / 100.0;
      double y = b.y / 100.0;
      double w = b.w / 100.0;
      double h = b.h / 100.0;
      if (b.kind == "cell" || b.kind == "signature") {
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
        double base = y + (h - f) / 2 + 0.8 * f;
        std::string hex = fonts_[face]->Encode(b.text);
        c += fmt::format("BT /F{} {} Tf 1 0 0 1 {} {} Tm {} Tj ET\n", face + 1, Num(pt), Num(X(x)),
                         Num(Y(base)), hex);
      } else if (b.kind == "image") {
        if (!logo_) continue;
        c += fmt::format("q {} 0 0 {} {} {} cm /Im1 Do Q\n", Num(w * kPtPerMM), Num(h * kPtPerMM),
                         Num(X(x)), Num(Y(y + h)));
      } else if (b.kind == "polygon") {
        if (b.points.size() < 3) continue;
        c += fmt::format("{} w ", Num(0.15 * kPtPerMM));
        if (b.fill > 0) {
          std::string grey = Num(b.fill / 255.0);
          c += fmt::format("{} {} {} rg ", grey, grey, grey);
        }
        for (size_t i = 0; i < b.points.size(); ++i) {
          c += fmt::format("{} {} {} ", Num(X(b.points[i].first / 100.0)),
                           Num(Y(b.points[i].second / 100.0)), i == 0 ? "m" : "l");
        }
        c += b.fill > 0 ? "h B 0 g\n" : "h S\n";
      }
    }
    return c;
  }

  std::string Finish(const std::vector<std::string>& contents) {
    ObjectWriter w;
    int catalog = w.Reserve();
    int tree = w.Reserve();
    int info = w.Reserve();
    std::vector<int> page_nums;
    for (size_t i = 0; i < contents.size(); ++i) page_nums.push_back(w.Reserve());
    std::string resources = "<< /Font <<";
    try {
      for (size_t i = 0; i < 4; ++i) {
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
                                      content, kMediaBox, tree, resources));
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
  const DrawOptions& o_;
  std::array<std::unique_ptr<FontUse>, 4> fonts_;
  std::optional<Image> logo_;
};

}  // namespace

std::string Draw(const std::vector<layout::Page>& pages,
                 const std::vector<layout::SignatureField>& /*fields*/,
                 const DrawOptions& options) {
  Drawer d(options);
  std::vector<std::string> contents;
  for (const layout::Page& p : pages) contents.push_back(d.Content(p));
  if (contents.empty()) contents.push_back(d.Content(layout::Page{}));
  return d.Finish(contents);
}

}  // namespace vorlo::docengine::pdf
