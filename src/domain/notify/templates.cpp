/*
 * Compiles the embedded mail templates into one map keyed "<locale>/<name>" and renders mails from
 * it. Templates() builds the map through Build() on first use, under a mutex, and the public
 * functions read the same set from then on. Render normalises the locale, looks the entry up and
 * runs its three parts over a View, which answers the templates' questions from the caller's
 * RenderData. HasTemplate and TemplateNames take the locale as given, so their callers must pass
 * "it" or "en", not "EN-US".
 */
#include "domain/notify/templates.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>

#include "base/embed.h"
#include "base/error.h"
#include "base/quote.h"
#include "templating/template.h"

namespace vorlo::embedded {
std::span<const EmbeddedFile> mail_template_files();
}  // namespace vorlo::embedded

namespace vorlo::notify {
namespace {

// The functions a template may call, as told to the parser. View::Call answers the same list, so a
// new name has to be added in both places.
constexpr std::string_view kFuncs[] = {"v"};

struct TemplateSet {
  templating::Template subject;
  templating::Template text;
  templating::Template html;
};

using Set = std::map<std::string, TemplateSet, std::less<>>;

// Holds a reference, not a copy: the RenderData must outlive the View. Render keeps to this by
// making the View on its own stack for one call.
class View final : public templating::Data {
 public:
  explicit View(const RenderData& d) : d_(d) {}

  std::optional<templating::Value> Field(std::string_view name) const override {
    if (name == "Name") return templating::Value{d_.name};
    if (name == "Link") return templating::Value{d_.link};
    if (name == "ExpiresAt") return templating::Value{d_.expires_at};
    if (name == "MarinaName") return templating::Value{d_.marina_name};
    if (name == "InviterName") return templating::Value{d_.inviter_name};
    // The flag marks the value as finished markup, so it is inserted unescaped; the other fields
    // are plain text.
    if (name == "BodyHTML") return templating::Value{d_.body_html, true};
    if (name == "BodyText") return templating::Value{d_.body_text};
    return std::nullopt;
  }

  // Looks up one key in the values map, as in v "quote_code". A missing key gives an empty text
  // and not an error, so a template can fall back to wording such as "Dear customer,".
  templating::Value Call(std::string_view func, std::span<const templating::Value> args) const override {
    if (func != "v" || args.size() != 1) {
      throw Error(fmt::format("notify: {} takes one key", func));
    }
    auto it = d_.values.find(args[0].text);
    return templating::Value{it == d_.values.end() ? std::string() : it->second};
  }

 private:
  const RenderData& d_;
};

// Null means that the path is absent, which keeps a missing file apart from an empty one.
const std::string_view* FindFile(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const EmbeddedFile& f : files) {
    if (f.path == path) return &f.data;
  }
  return nullptr;
}

std::string_view Need(std::span<const EmbeddedFile> files, const std::string& path) {
  const std::string_view* data = FindFile(files, path);
  if (!data) throw Error(fmt::format("notify: template {}: file does not exist", path));
  return *data;
}

Set Build() {
  std::span<const EmbeddedFile> files = embedded::mail_template_files();
  Set set;
  for (std::string_view locale : kLocales) {
    // An optional name is skipped when its subject file is missing. Once the subject exists, the
    // text and HTML files are required as well, and Need throws for a missing one.
    auto add = [&](std::string_view name, bool required) {
      std::string base = fmt::format("templates/{}/{}", locale, name);
      if (!required && !FindFile(files, base + ".subject.tmpl")) return;
      using templating::Mode;
      using templating::Template;
      // The mode decides the escaping: a customer called "<Ann" stays as it is in subject and text
      // but becomes "&lt;Ann" in the HTML part.
      TemplateSet t{
          Template::Parse(base + ".subject.tmpl", Need(files, base + ".subject.tmpl"), Mode::kText, kFuncs),
          Template::Parse(base + ".txt.tmpl", Need(files, base + ".txt.tmpl"), Mode::kText, kFuncs),
          Template::Parse(base + ".html.tmpl", Need(files, base + ".html.tmpl"), Mode::kHTML, kFuncs)};
      set.emplace(fmt::format("{}/{}", locale, name), std::move(t));
    };
    for (std::string_view name : kRequiredTemplates) add(name, true);
    for (std::string_view name : kOptionalTemplates) add(name, false);
  }
  return set;
}

// Built once and only read afterwards; a failed build is retried by the next caller, which
// meets the same error (the files are compiled in).
const Set& Templates() {
  static std::mutex mu;
  static std::shared_ptr<const Set> set;
  std::lock_guard lock(mu);
  if (!set) set = std::make_shared<const Set>(Build());
  // The reference stays valid after the lock is released because set is assigned once and never
  // replaced.
  return *set;
}

// Adds the template's name and part to a failure, as in "notify: render quote html: ...", and
// passes the original error along as the cause.
std::string Run(std::string_view name, std::string_view part, const templating::Template& t,
                const View& view) {
  try {
    return t.Execute(view);
  } catch (const Error& e) {
    throw Error(fmt::format("notify: render {} {}: {}", name, part, e.what()), {e});
  }
}

}  // namespace

void LoadTemplates() { Templates(); }

bool HasTemplate(std::string_view locale, std::string_view name) {
  return Templates().contains(fmt::format("{}/{}", locale, name));
}

std::vector<std::string> TemplateNames(std::string_view locale) {
  std::vector<std::string> names;
  std::string prefix = fmt::format("{}/", locale);
  // The map is ordered by key, so the names come out sorted once the prefix is cut: "it/quote"
  // gives "quote".
  for (const auto& [key, _] : Templates()) {
    if (key.starts_with(prefix)) names.push_back(key.substr(prefix.size()));
  }
  return names;
}

Rendered Render(std::string_view name, std::string_view locale, const RenderData& data) {
  const Set& set = Templates();
  auto it = set.find(fmt::format("{}/{}", NormalizeLocale(locale), name));
  if (it == set.end()) throw Error(fmt::format("notify: unknown template {}", Quote(name)));
  View view(data);
  Rendered r;
  r.subject = Run(name, "subject", it->second.subject, view);
  r.text = Run(name, "text", it->second.text, view);
  r.html = Run(name, "html", it->second.html, view);
  // The subject becomes a mail header, which must stay on one line. Line feeds turn into blanks
  // before the trim, so those at either end vanish: "Q\n7 \n" ends as "Q 7".
  std::replace(r.subject.begin(), r.subject.end(), '\n', ' ');
  size_t b = r.subject.find_first_not_of(" \t\r\n\v\f");
  size_t e = r.subject.find_last_not_of(" \t\r\n\v\f");
  // A subject of nothing but blanks has no first character to cut from and becomes empty.
  r.subject = b == std::string::npos ? std::string() : r.subject.substr(b, e - b + 1);
  return r;
}

// " en_gb " is trimmed to "en_gb" and cut to "en". "-en" has its separator at position 0 and is
// not cut, so it matches nothing and gives the default, as "de" does.
std::string NormalizeLocale(std::string_view locale) {
  size_t b = locale.find_first_not_of(" \t\r\n\v\f");
  size_t e = locale.find_last_not_of(" \t\r\n\v\f");
  std::string s = b == std::string_view::npos ? std::string() : std::string(locale.substr(b, e - b + 1));
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  size_t cut = s.find_first_of("-_");
  if (cut != std::string::npos && cut > 0) s.resize(cut);
  for (std::string_view l : kLocales) {
    if (s == l) return s;
  }
  return std::string(kDefaultLocale);
}

// Seconds are dropped, not rounded: 14:05:59 shows as 14:05, so a link is never shown to last
// longer than it does. Any locale that normalises to something other than "en" gets the day first.
std::string FormatInstant(Time t, std::string_view locale) {
  using namespace std::chrono;
  auto day = floor<days>(t);
  year_month_day ymd(day);
  hh_mm_ss<minutes> hm(floor<minutes>(t - day));
  int y = static_cast<int>(ymd.year());
  unsigned mo = static_cast<unsigned>(ymd.month());
  unsigned d = static_cast<unsigned>(ymd.day());
  if (NormalizeLocale(locale) == "en") {
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", y, mo, d, hm.hours().count(),
                       hm.minutes().count());
  }
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02} UTC", d, mo, y, hm.hours().count(),
                     hm.minutes().count());
}

}  // namespace vorlo::notify
