/*
 * Feeds a document to expat and turns its C callbacks into Handler calls. Parse registers the
 * callbacks with a State as their user data; element and text events go on to the handler, while
 * the declaration callbacks refuse what is not accepted. An Error raised on the way is kept in
 * State, and Parse throws it once expat has returned.
 */
#include "xlsx/xml.h"

#include <expat.h>
#include <fmt/format.h>
#include <strings.h>

#include <limits>
#include <optional>

#include "base/error.h"

namespace vorlo::xlsx::xml {
namespace {

// U+0001 is not a legal XML 1.0 character, so it cannot occur inside a namespace URI or a name.
constexpr char kSep = '\x01';

struct State {
  XML_Parser parser = nullptr;
  Handler* h = nullptr;
  std::optional<Error> err;
  std::vector<Attr> attrs;
};

// Keeps the first error only. The stop is final, yet expat may still deliver a few callbacks after
// it, so the forwarding callbacks return early once err is set.
void Stop(State* s, Error e) {
  if (!s->err) s->err = std::move(e);
  XML_StopParser(s->parser, XML_FALSE);
}

void Split(std::string_view name, std::string_view& ns, std::string_view& local) {
  size_t p = name.find(kSep);
  if (p == std::string_view::npos) {
    ns = {};
    local = name;
  } else {
    ns = name.substr(0, p);
    local = name.substr(p + 1);
  }
}

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<State*>(data);
  if (s->err) return;
  // An exception must not unwind through expat's C frames, so an Error is stored here for Parse.
  try {
    // The vector is reused between elements and its views point at expat's strings, so a handler
    // must copy whatever it keeps after Start returns.
    s->attrs.clear();
    for (int i = 0; atts[i] != nullptr; i += 2) {
      Attr a;
      Split(atts[i], a.ns, a.local);
      a.value = atts[i + 1];
      s->attrs.push_back(a);
    }
    std::string_view ns, local;
    Split(name, ns, local);
    s->h->Start(ns, local, s->attrs);
  } catch (const Error& e) {
    Stop(s, e);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char*) {
  auto* s = static_cast<State*>(data);
  if (s->err) return;
  try {
    s->h->End();
  } catch (const Error& e) {
    Stop(s, e);
  }
}

void XMLCALL OnText(void* data, const XML_Char* text, int len) {
  auto* s = static_cast<State*>(data);
  if (s->err) return;
  try {
    s->h->Text(std::string_view(text, static_cast<size_t>(len)));
  } catch (const Error& e) {
    Stop(s, e);
  }
}

void XMLCALL OnDecl(void* data, const XML_Char*, const XML_Char* encoding, int) {
  auto* s = static_cast<State*>(data);
  if (encoding != nullptr && strcasecmp(encoding, "UTF-8") != 0) {
    Stop(s, Error(fmt::format("xml: encoding \"{}\" is not supported", encoding)));
  }
}

void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Stop(static_cast<State*>(data), Error("xml: document type declarations are not allowed"));
}

void XMLCALL OnEntity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                      const XML_Char*, const XML_Char*, const XML_Char*) {
  Stop(static_cast<State*>(data), Error("xml: entity declarations are not allowed"));
}

struct ParserHolder {
  XML_Parser p;
  ~ParserHolder() { XML_ParserFree(p); }
};

}  // namespace

void Parse(std::string_view doc, Handler& h) {
  // The encoding is fixed to UTF-8 whatever the document says; a declaration of another one
  // is refused by OnDecl rather than silently reinterpreted.
  ParserHolder holder{XML_ParserCreateNS("UTF-8", kSep)};
  if (holder.p == nullptr) throw Error("xml: out of memory");
  State s;
  s.parser = holder.p;
  s.h = &h;
  XML_SetUserData(holder.p, &s);
  XML_SetElementHandler(holder.p, OnStart, OnEnd);
  XML_SetCharacterDataHandler(holder.p, OnText);
  XML_SetXmlDeclHandler(holder.p, OnDecl);
  XML_SetStartDoctypeDeclHandler(holder.p, OnDoctype);
  XML_SetEntityDeclHandler(holder.p, OnEntity);
  XML_SetParamEntityParsing(holder.p, XML_PARAM_ENTITY_PARSING_NEVER);

  constexpr size_t kChunk = 1 << 20;
  size_t at = 0;
  // XML_Parse takes an int length, hence the chunks: 2.5 MiB makes three calls, the third marked
  // last. An empty document still gets one call, in which expat reports the missing root element.
  do {
    size_t n = std::min(kChunk, doc.size() - at);
    bool last = at + n == doc.size();
    if (XML_Parse(holder.p, doc.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) !=
        XML_STATUS_OK) {
      // After a stop expat itself reports only a generic abort, so the stored error comes first.
      if (s.err) throw *s.err;
      throw Error(fmt::format("xml: {} at line {}", XML_ErrorString(XML_GetErrorCode(holder.p)),
                              XML_GetCurrentLineNumber(holder.p)));
    }
    at += n;
  } while (at < doc.size());
  if (s.err) throw *s.err;
}

}  // namespace vorlo::xlsx::xml
