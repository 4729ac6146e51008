/*
 * Makes a PDF conform to PDF/A-2b by describing new objects for an update instead of editing
 * existing bytes. FinalizePDFA parses the input, rewrites the catalog under its existing number
 * and adds the packet from XMPPacket, the profile from SRGBProfile and an output intent that
 * points at the profile. The new numbers start at the old /Size, and WriteUpdate receives the
 * objects with the original bytes and their parse.
 */
#include "docengine/pdf/pdfa.h"

#include <fmt/format.h>

#include "docengine/pdf/objects.h"
#include "docengine/pdf/reader.h"
#include "docengine/text.h"

namespace vorlo::docengine::pdf {
std::string XMPPacket(std::string_view title, std::string_view author, std::string_view lang,
                      Time at) {
  UTCFields u = UTCOf(at);
  // The Z suffix declares UTC, so the fields must come from UTCOf and not from local time.
  std::string time = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", u.year, u.month, u.day,
                                 u.hour, u.minute, u.second);
  std::string x;
  x += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
  x += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n";
  x += "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
  x += "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
       "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
  x += "<pdfaid:part>2</pdfaid:part>\n";
  x += "<pdfaid:conformance>B</pdfaid:conformance>\n";
  x += "<dc:format>application/pdf</dc:format>\n";
  x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + EscapeMarkup(title) +
       "</rdf:li></rdf:Alt></dc:title>\n";
  // An empty author drops the whole dc:creator element, so no blank creator is listed.
  if (!author.empty()) {
    x += "<dc:creator><rdf:Seq><rdf:li>" + EscapeMarkup(author) + "</rdf:li></rdf:Seq></dc:creator>\n";
  }
  x += "<dc:language><rdf:Bag><rdf:li>" + (lang.empty() ? std::string("x-default") : EscapeMarkup(lang)) +
       "</rdf:li></rdf:Bag></dc:language>\n";
  x += "<xmp:CreateDate>" + time + "</xmp:CreateDate>\n";
  x += "<xmp:ModifyDate>" + time + "</xmp:ModifyDate>\n";
  x += "<xmp:MetadataDate>" + time + "</xmp:MetadataDate>\n";
  x += "<xmp:CreatorTool>Vorlo</xmp:CreatorTool>\n";
  x += "<pdf:Producer>Vorlo</pdf:Producer>\n";
  x += "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"r\"?>";
  return x;
}

std::string FinalizePDFA(std::string_view pdf, std::string_view title, std::string_view author,
                         std::string_view lang, Time at) {
  Document doc = Parse(pdf);
  Object catalog = ReadObject(doc, doc.root);
  // With /Size 12 the packet becomes object 12, the profile 13 and the output intent 14, and the
  // update declares size 15.
  const int64_t s = doc.size;
  const std::string& profile = SRGBProfile();
  std::string xmp = XMPPacket(title, author, lang, at);

  // Both keys are written again below; leaving the old entries would put the same key in the
  // catalog twice.
  std::string text = RemoveKey(RemoveKey(DictInside(catalog.dict), "/Metadata"), "/OutputIntents");
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();

  std::vector<NewObject> objects(4);
  objects[0].num = doc.root;
  objects[0].dict =
      fmt::format("<<{}\n/Metadata {} 0 R\n/OutputIntents [{} 0 R]\n>>", text, s, s + 2);
  objects[1].num = s;
  objects[1].dict = fmt::format("<< /Type /Metadata /Subtype /XML /Length {} >>", xmp.size());
  // The move has to come after the /Length line above, which still reads xmp.size().
  objects[1].stream = std::move(xmp);
  objects[1].has_stream = true;
  objects[2].num = s + 1;
  objects[2].dict = fmt::format("<< /N 3 /Length {} >>", profile.size());
  objects[2].stream = profile;
  objects[2].has_stream = true;
  objects[3].num = s + 2;
  objects[3].dict = fmt::format(
      "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB IEC61966-2.1) "
      "/Info (sRGB IEC61966-2.1) /DestOutputProfile {} 0 R >>",
      s + 1);
  std::string id = FileID(pdf);
  return WriteUpdate(pdf, doc, std::move(objects), s + 3, id, id);
}

}  // namespace vorlo::docengine::pdf
