// The plain scanner calls a handler exactly as expat alone would, and when
// it hands a document over to expat part way, expat judges the rest as if
// it had read from the start: same events, same refusal, same line. Each
// document is read whole and in chunks of every small size, so that every
// piece of markup is met cut at every place.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xml_reader.h"

namespace borelith::excel {
namespace {

// Writes down every call; fails at the element named `fail_at`.
class Recorder final : public XmlHandler {
 public:
  std::string log;
  std::string fail_at;

  Expected<void, std::string> start(std::string_view name, const char** attributes) override {
    log += "<" + std::string(name);
    for (const char** a = attributes; *a != nullptr; a += 2) log += " " + std::string(a[0]) + "=[" + a[1] + "]";
    log += ">";
    if (name == fail_at) return unexpected("the handler refused " + fail_at);
    return Ok{};
  }
  Expected<void, std::string> end(std::string_view name) override {
    log += "</" + std::string(name) + ">";
    return Ok{};
  }
  // Pieces joined: expat itself cuts text where it pleases.
  void text(std::string_view chars) override { log += chars; }
};

// The calls and the outcome of reading `document` in chunks of `chunk`
// bytes (0: whole), through the parser's buffer as a zip part is read;
// `plainly_read` tells whether the plain scanner read it all.
std::string read(const std::string& document, XmlReader::Scan scan, std::size_t chunk,
                 const std::string& fail_at = "", const MarkupBudget* budget = nullptr,
                 bool* plainly_read = nullptr) {
  Recorder recorder;
  recorder.fail_at = fail_at;
  XmlReader reader(recorder, scan);
  if (budget != nullptr) reader.cap_markup(*budget);
  Expected<void, std::string> ok = Ok{};
  const std::size_t step = chunk == 0 ? std::max<std::size_t>(document.size(), 1) : chunk;
  for (std::size_t at = 0; ok && at < document.size(); at += step) {
    const std::size_t n = std::min(step, document.size() - at);
    document.copy(reader.buffer(n), n, at);
    ok = reader.parse_buffer(n, false);
  }
  if (ok) ok = reader.feed({}, true);
  if (plainly_read != nullptr) *plainly_read = reader.plainly_read();
  return recorder.log + (ok ? std::string(" | ok") : " | " + ok.error());
}

void expect_as_expat(const std::string& document, const std::string& fail_at = "") {
  const std::string expected = read(document, XmlReader::Scan::ExpatOnly, 0, fail_at);
  for (const std::size_t chunk : {0, 1, 2, 3, 5, 8, 13})
    ASSERT_EQ(read(document, XmlReader::Scan::PlainFirst, chunk, fail_at), expected)
        << "chunk " << chunk << " of: " << document;
}

const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// An element with attributes a0 .. a<count - 1>, then those named in `more`.
std::string many_attributes(int count, const std::string& more = "") {
  std::string out = "<e";
  for (int i = 0; i < count; ++i) out += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return out + more + "/>";
}

TEST(XmlReader, ThePlainScannerCallsTheHandlerAsExpatDoes) {
  const std::vector<std::string> bodies = {
      // Taken in by the scanner.
      R"(<a/>)",
      R"(<t:a x:b="1" c='two' d = "3"><t:p>text &lt;&gt;&amp;&quot;&apos; ] ]] >x</t:p><e/></t:a>)",
      "<a b=\"tab\there\nline &amp; more\">\n  <c>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xEF\xBF\xBD</c>\n</a>\n\n",
      "<a\n b=\"1\"\n/>",
      "<a></a  >",
      "<a></a\n>",
      // Left to expat on the way, events and refusals alike.
      R"(<a><!-- note --><b>x</b></a>)",
      R"(<a><b>&#65;&#x42;</b></a>)",
      R"(<a><b><![CDATA[<raw>]]></b></a>)",
      R"(<a><?pi data?><b/></a>)",
      "<a><b>line\r\nbreak\rhere</b></a>",
      "<a><b c=\"x\r\ny\">z</b></a>",
      "<a><\xC3\xA9l\xC3\xA9ment/></a>",
      "<a>\n<b>\n<c>\n</b></c></a>",
      "<a><b x=\"1\" x=\"2\"/></a>",
      "<a><b x=\"1\"y=\"2\"/></a>",
      "<a><b x=1/></a>",
      "<a><b x=\"<\"/></a>",
      "<a>\n]]>\n</a>",
      // Long texts, read sixteen bytes at a time, with what stops the reading
      // at every place.
      "<a>" + std::string(37, 'x') + "\t" + std::string(20, 'y') + "&amp;" + std::string(17, 'z') + "\xC3\xA9" +
          std::string(16, 'w') + "]" + std::string(15, 'v') + "\n" + std::string(33, 'u') + "<b/>" +
          std::string(47, 't') + "</a>",
      "<a>" + std::string(40, 'x') + "\x01</a>",
      "<a>" + std::string(40, 'x') + "\xFF" + std::string(40, 'x') + "</a>",
      "<a>&unknown;</a>",
      "<a>&amp</a>",
      "<a>\n\n\x01</a>",
      "<a>\x7F</a>",
      "<a>\xC0\xAF</a>",
      "<a>\xED\xA0\x80</a>",
      "<a>\xEF\xBF\xBF</a>",
      "<a>\xF4\x90\x80\x80</a>",
      "<a>\xE2\x82</a>",
      "<a><b></a>",
      "<a><b>",
      "<a/><b/>",
      "<a/>\n<!-- after -->\n",
      "<a/>\ntext",
      "<a>x</a>\n\n<",
      "</a>",
      "\n\n<!DOCTYPE a [<!ENTITY e \"e\">]><a>&e;</a>",
      "<1a/>",
      "<a>" + many_attributes(20) + many_attributes(20, " a7='x'") + many_attributes(3, " a1='x'") + "</a>",
      "<a>" + many_attributes(129) + "</a>",
      "<a>" + many_attributes(300) + many_attributes(300, " a299='x'") + "</a>",
      // Comments and processing instructions, anywhere markup may stand.
      "<a>x<!-- note --><b>y</b><!----><!-- a - b <c> & ]]> \xC3\xA9 --></a>",
      "<a><?pi data?><?pi?><?xml-stylesheet href=\"x\"?><?p\n more ? > <\n?><?a:b\tc?><b/></a>",
      "<!-- before -->\n<?p x?>\n<a/>\n<!-- after -->\n<?p?>\n",
      "<a><!--\n\n--><?p\n?>\n</b></a>",
      "<a><!-- x -- y --></a>",
      "<a><!-- x ---></a>",
      "<a><!-- open</a>",
      "<a><!- x --></a>",
      "<a><!--\x01--></a>",
      "<a><!--\xC0\xAF--></a>",
      "<a><!-- x\r\ny -->\n</b></a>",
      "<a><!--" + std::string(5000, '<') + "--></a>",
      "<a><?xml version=\"1.0\"?></a>",
      "<a><?XmL x?></a>",
      "<a><?xmlfoo x?></a>",
      "<a><?p</a>",
      "<a><? p?></a>",
      "<a><?p\"x\"?></a>",
      "<a><?p?x?></a>",
      "<a><?p \x01?></a>",
      "<a><?p" + std::string(5000, ' ') + "?></a>",
      "<a/><!-- x -- y -->",
      "<a/><?xml version=\"1.0\"?>",
      // Character references, in text and in values (where a tab or line
      // feed written so is kept).
      "<a b=\"&#65;&#x42;&#9;&#10;&#13;&#x20AC;&#128512;&#x10FFFF;&#0065;&#60;\">"
      "<b>&#65;&#x42;&#13;&#x7F;&#xe9;&#xFFFD;&#x10000;&#xD7FF;&#xE000;&#38;</b></a>",
      "<a>&#0;</a>",
      "<a>&#1;</a>",
      "<a>&#xD800;</a>",
      "<a>&#xDFFF;</a>",
      "<a>&#xFFFE;</a>",
      "<a>&#xFFFF;</a>",
      "<a>&#x110000;</a>",
      "<a>&#99999999999999999999;</a>",
      "<a>&#00000000000000000000065;</a>",
      "<a>&#x0000000000000041;&#0000000000000065;</a>",
      "<a>&#x1000000000000041;</a>",
      "<a>&#4294967361;</a>",
      "<a>&#X41;</a>",
      "<a>&#;</a>",
      "<a>&#x;</a>",
      "<a>&#65</a>",
      "<a>&#6a;</a>",
      "<a b=\"&#0;\"/>",
      "<a b=\"&#x110000;\"/>",
      "<a b=\"&#xDC00;\"/>",
      "<a><" + std::string(1025, 'n') + "/></a>",
      "<a><" + std::string(1025, 'n') + "></" + std::string(1024, 'n') + "></a>",
      std::string(70000, '\n') + "<a>" + std::string(70000, '\n') + "<!-- -->\n<b></a>",
      "<a b=\"x\">",
      "",
  };
  for (const std::string& body : bodies) {
    expect_as_expat(kDeclaration + body);
    expect_as_expat(kDeclaration + "\n" + body);
  }
  // Each declaration the scanner takes, others, and none.
  for (const std::string& start :
       {std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\r\n",
        std::string(R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"), std::string("\xEF\xBB\xBF") + kDeclaration,
        std::string(R"(<?xml version="1.0"?>)"), std::string(" ") + kDeclaration, std::string(), std::string("\n"), std::string("<!-- first -->\n")}) {
    expect_as_expat(start + "<a b=\"\xE9\">\n<c>\xC3\xA9</c></a>");
    expect_as_expat(start + "<a>\n<c>x</b></a>");
    expect_as_expat(start + "<a b='1'>\n<c>x</c>\n<!-- -->\n</a>\n");
  }
}

TEST(XmlReader, ThePlainScannerKeepsCommentsInstructionsReferencesAndManyAttributes) {
  // What hostile parts hold by the million stays off expat's slower path.
  for (const std::string& body :
       {std::string("<a><!-- x --><b/><!----></a><!-- after -->"), std::string("<a><?p x?><?q?><b/></a><?p?>"),
        std::string("<a b=\"&#9;&#xe9;\">&#65;&#x1F600;</a>"), "<a>" + many_attributes(1000) + "</a>",
        "<a>" + std::string(37, 'x') + "\t" + std::string(20, 'y') + "&amp;\xC3\xA9]\n" + std::string(33, 'u') + "</a>"}) {
    for (const std::size_t chunk : {0, 5}) {
      bool plainly_read = false;
      EXPECT_TRUE(read(kDeclaration + body, XmlReader::Scan::PlainFirst, chunk, "", nullptr, &plainly_read)
                      .ends_with(" | ok"));
      EXPECT_TRUE(plainly_read) << "chunk " << chunk << " of: " << body;
    }
  }
}

TEST(XmlReader, AHandlerRefusalAndTheDepthLimitAreMetAsUnderExpat) {
  expect_as_expat(kDeclaration + "<a><b>x</b><c>y</c><d/></a>", "c");
  expect_as_expat(kDeclaration + "<a><b>x</b><c/><d/></a>", "c");
  std::string deep;
  for (std::size_t i = 0; i <= XmlReader::kMaxDepth; ++i) deep += "<e>";
  expect_as_expat(kDeclaration + deep);
  // Too deep once expat has taken over.
  expect_as_expat(kDeclaration + "<!-- -->" + deep);
  expect_as_expat(kDeclaration + "<a><!-- -->" + deep);
}

TEST(XmlReader, DamagedDocumentsGiveWhatExpatGives) {
  const std::string base = kDeclaration +
                           "<office:document xmlns:table=\"t\">\n<table:table table:name=\"S &amp; T\">"
                           "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1.5\">"
                           "<text:p>1,5 \xC2\xB0</text:p></table:table-cell><table:table-cell "
                           "table:number-columns-repeated=\"3\"/></table:table-row>\n</table:table></office:document>";
  std::mt19937 random(24);
  const std::string bytes = "<>/=\"'&;!?]\n\r\t x\x80\xC3";
  for (int i = 0; i < 1500; ++i) {
    // Every other one without its declaration.
    std::string damaged = i % 2 == 0 ? base : base.substr(kDeclaration.size());
    for (int k = static_cast<int>(random() % 3); k >= 0; --k) {
      const std::size_t at = random() % damaged.size();
      switch (random() % 3) {
        case 0: damaged[at] = bytes[random() % bytes.size()]; break;
        case 1: damaged.erase(at, 1 + random() % 4); break;
        default: damaged.insert(at, 1, bytes[random() % bytes.size()]); break;
      }
    }
    const std::string expected = read(damaged, XmlReader::Scan::ExpatOnly, 0);
    ASSERT_EQ(read(damaged, XmlReader::Scan::PlainFirst, 1 + random() % 40), expected) << damaged;
  }
}

TEST(XmlReader, TheMarkupOfAllTheDocumentsOfAWorkbookSharesOneAllowance) {
  // Elements, attributes, comments and processing instructions are one item
  // each, whichever parser meets them; what a reader does not use goes back.
  const std::string seven = "<r a=\"1\" b=\"2\"><c/><c/></r>";  // 5 items
  const std::string refused = "more than 10 XML elements and attributes";
  struct Case {
    std::string second;
    bool fits;
  } cases[] = {
      {"<r><c/><c/><c/><c/></r>", true},
      {"<r><c/><c/><c/><c/><c/></r>", false},
      {"<r><!----><?p?><c/><c/></r>", true},
      {"<r><!----><?p?><c/><c/><c/></r>", false},
      {"<r><c d=\"1\"/><c/><c/><c/></r>", false},
  };
  for (const Case& c : cases) {
    for (const auto scan : {XmlReader::Scan::PlainFirst, XmlReader::Scan::ExpatOnly}) {
      std::uint64_t granted = 0;
      const std::uint64_t compressed = 0;
      const MarkupBudget budget{&granted, &compressed, 10};
      ASSERT_TRUE(read(seven, scan, 3, "", &budget).ends_with(" | ok"));
      EXPECT_EQ(granted, 5u);
      const std::string outcome = read(c.second, scan, 3, "", &budget);
      EXPECT_EQ(outcome.find(refused) != std::string::npos, !c.fits) << c.second << ": " << outcome;
      if (!c.fits) {
        EXPECT_NE(outcome.find("refused as a likely decompression bomb"), std::string::npos);
      }
    }
  }
  // The allowance grows with the compressed bytes read: 4 items for each.
  for (const int children : {39, 40}) {
    std::uint64_t granted = 0;
    const std::uint64_t compressed = 10;
    const MarkupBudget budget{&granted, &compressed, 10};
    std::string many = "<r>";
    for (int i = 0; i < children; ++i) many += "<c/>";
    const std::string outcome = read(many + "</r>", XmlReader::Scan::PlainFirst, 7, "", &budget);
    EXPECT_EQ(outcome.ends_with(" | ok"), children == 39) << outcome;
  }
}

}  // namespace
}  // namespace borelith::excel
