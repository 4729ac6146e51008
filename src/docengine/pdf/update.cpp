/*
 * Extends a PDF by appending to it: the bytes of the base stay as they are, and new objects, a
 * cross-reference table and a trailer follow them. AppendPages parses both inputs, moves the
 * objects of the second into numbers above those of the first, rewrites the first's page tree root
 * under its old number, and hands it all to WriteUpdate. An appended object with a number the base
 * already uses takes the place of the older one.
 */
#include <algorithm>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "docengine/pdf/reader.h"

namespace vorlo::docengine::pdf {
namespace {

std::string TrimTrailing(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

namespace {

// The ID of the concatenation of `parts`, hashed without joining them.
std::string FileIDOf(std::initializer_list<std::string_view> parts) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  for (std::string_view p : parts) ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx, digest, &len) == 1;
  // Freed before the check below so that a failure does not leak it; OpenSSL accepts null here.
  EVP_MD_CTX_free(ctx);
  if (!ok || len < 16) throw Panic("pdf: sha-256 unavailable");
  std::string out;
  for (int i = 0; i < 16; ++i) out += fmt::format("{:02X}", digest[i]);
  return out;
}

}  // namespace

std::string FileID(std::string_view data) { return FileIDOf({data}); }

std::string WriteUpdate(std::string_view base, const Document& doc, std::vector<NewObject> objects,
                        int64_t new_size, std::string_view id0, std::string_view id1) {
  size_t need = base.size() + 1024;
  for (const NewObject& o : objects) need += o.dict.size() + o.stream.size() + 64;
  std::string out;
  out.reserve(need);
  out.append(base);
  // The first new object header has to start on a line of its own.
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  // The table below groups runs of consecutive numbers, which needs ascending order.
  std::sort(objects.begin(), objects.end(),
            [](const NewObject& a, const NewObject& b) { return a.num < b.num; });
  std::vector<std::pair<int64_t, size_t>> offsets;
  for (const NewObject& o : objects) {
    // Taken before the object is written, and counted from the start of the whole output because
    // out begins with the base.
    offsets.emplace_back(o.num, out.size());
    out += fmt::format("{} 0 obj\n{}\n", o.num, o.dict);
    if (o.has_stream) {
      out += "stream\n";
      out += o.stream;
      out += "\nendstream\n";
    }
    out += "endobj\n";
  }
  size_t xref = out.size();
  out += "xref\n";
  // Each run of consecutive numbers gets one subsection: 3, 7, 8, 9 gives the headers "3 1" and "7
  // 3".
  for (size_t i = 0; i < offsets.size();) {
    size_t j = i + 1;
    while (j < offsets.size() && offsets[j].first == offsets[j - 1].first + 1) ++j;
    out += fmt::format("{} {}\n", offsets[i].first, j - i);
    // PDF fixes an entry at 20 bytes; the space before the line break is part of that.
    for (size_t k = i; k < j; ++k) out += fmt::format("{:010} 00000 n \n", offsets[k].second);
    i = j;
  }
  out += fmt::format("trailer\n<<\n/Size {}\n/Root {} 0 R\n", new_size, doc.root);
  if (doc.info != 0) out += fmt::format("/Info {} 0 R\n", doc.info);
  // /Prev leads readers to the base's table for the objects not rewritten here.
  out += fmt::format("/Prev {}\n/ID [<{}><{}>]\n>>\nstartxref\n{}\n%%EOF\n", doc.startxref, id0,
                     id1, xref);
  return out;
}

int64_t PageCount(std::string_view raw) {
  Document doc = Parse(raw);
  Object pages = PagesObject(doc);
  std::optional<int64_t> count = DictInt(pages.dict, "/Count");
  if (!count) throw Error("pdf: page tree without /Count");
  return *count;
}

std::string AppendPages(std::string_view base, std::string_view extra) {
  Document b;
  Document x;
  try {
    b = Parse(base);
  } catch (const Error& e) {
    throw errors::Wrap("pdf: original", e);
  }
  try {
    x = Parse(extra);
  } catch (const Error& e) {
    throw errors::Wrap("pdf: extra", e);
  }
  Object base_root = PagesObject(b);
  Object extra_root = PagesObject(x);
  std::optional<std::vector<int64_t>> extra_kids = DictRefs(extra_root.dict, "/Kids");
  if (!extra_kids || extra_kids->empty()) {
    throw errors::Detail(Error(kErrMalformed), "extra has no pages");
  }
  const int64_t s = b.size;
  // The extra's page root becomes the base's, so /Parent references land on the merged tree. With
  // a base size of 10, extra object 1 becomes 10 and object 4 becomes 13.
  auto renumber = [&](int64_t n) { return n == extra_root.num ? base_root.num : n + s - 1; };

  std::vector<NewObject> objects;
  int64_t top = s - 1;
  for (const auto& [num, off] : x.offsets) {
    if (num == x.root || num == x.info || num == extra_root.num) continue;
    Object o = ReadObject(x, num);
    NewObject n;
    n.num = renumber(num);
    n.dict = RewriteRefs(o.dict, renumber);
    n.is_dict = o.is_dict;
    n.has_stream = o.has_stream;
    n.stream = std::string(o.stream);
    top = std::max(top, n.num);
    objects.push_back(std::move(n));
  }

  std::vector<int64_t> kids = DictRefs(base_root.dict, "/Kids").value_or(std::vector<int64_t>{});
  for (int64_t k : *extra_kids) kids.push_back(renumber(k));
  // Both keys are written anew below; the root's other entries are kept.
  std::string text = RemoveKey(RemoveKey(DictInside(base_root.dict), "/Kids"), "/Count");
  text = TrimTrailing(std::move(text));
  std::string list;
  for (size_t i = 0; i < kids.size(); ++i) list += fmt::format("{}{} 0 R", i ? " " : "", kids[i]);
  int64_t count = DictInt(base_root.dict, "/Count").value_or(0) +
                  static_cast<int64_t>(extra_kids->size());
  NewObject root;
  root.num = base_root.num;
  root.dict = fmt::format("<<{}\n/Kids [{}]\n/Count {}\n>>", text, list, count);
  objects.push_back(std::move(root));

  // The first ID is carried over from the base when it has one, the second is derived from both
  // inputs, so equal inputs give equal IDs.
  std::string id0 = (b.id && !b.id->first.empty()) ? b.id->first : FileID(base);
  std::string id1 = FileIDOf({base, extra});
  return WriteUpdate(base, b, std::move(objects), top + 1, id0, id1);
}

}  // namespace vorlo::docengine::pdf
