// CMarkup and CXML over small hand-written documents.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/XML.h"

using KUFramework::System::CMarkup;
using KUFramework::System::CXML;

namespace {

// Builds the std::string from GetLength rather than from the terminator, so embedded NUL bytes
// take part in the comparisons and gtest prints readable values on failure.
std::string S(const CKuString& s) { return std::string(s.GetString(), s.GetLength()); }

// The parse must step over a prolog with a declaration, a comment holding angle brackets and a
// DOCTYPE whose entity value contains '>', and then over the inner comment, processing instruction
// and CDATA section inside Root.
const char kDoc[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<!-- leading comment with <tags> inside -->\r\n"
    "<!DOCTYPE Root [\r\n"
    "  <!ELEMENT Root ANY>\r\n"
    "  <!ENTITY e 'x>y'>\r\n"
    "]>\r\n"
    "<Root Version=\"1.2\" Mode='fast'>\r\n"
    "  <!-- inner comment -->\r\n"
    "  <Node Name=\"first\" Plain=bare>a &amp;lt; b &#65; &quot;q&quot;</Node>\r\n"
    "  <NodeX Name=\"x&amp;y\"/>\r\n"
    "  <Node Name=\"second\"><Value>0x10</Value><Flag>true</Flag><Neg>-12</Neg></Node>\r\n"
    "  <Code>  <![CDATA[<raw> &amp; ]]></Code>\r\n"
    "  <Empty/>\r\n"
    "  <?pi inside?>\r\n"
    "</Root>\r\n"
    "trailing text is ignored";

TEST(Markup, NavigatesPastDeclarationCommentsAndDoctype) {
  CMarkup m;
  // SetDoc parses the whole text once into the element table; every navigation call below only
  // moves over that table.
  ASSERT_TRUE(m.SetDoc(kDoc));
  EXPECT_TRUE(m.IsWellFormed());
  ASSERT_TRUE(m.FindElem("Root"));
  EXPECT_EQ(S(m.GetTagName()), "Root");
  // x_GetAttrib takes an index into mElements; mCurrentPos is the index of the element that
  // FindElem last matched.
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "Version")), "1.2");
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "Mode")), "fast");
  // The failed search leaves Root current, which the IntoElem just below relies on.
  EXPECT_FALSE(m.FindElem("Root"));  // only one root

  ASSERT_TRUE(m.IntoElem());
  ASSERT_TRUE(m.FindElem("Node"));
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "Name")), "first");
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "Plain")), "");  // unquoted value: not found
  // References are decoded once: "&amp;lt;" becomes "&lt;", "&quot;" becomes a quote, and the
  // numeric "&#65;" is kept as written.
  EXPECT_EQ(S(m.GetData()), "a &lt; b &#65; \"q\"");
  ASSERT_TRUE(m.FindElem("Node"));  // skips NodeX
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "Name")), "second");
  // An element that has child elements reports no data of its own.
  EXPECT_EQ(S(m.GetData()), "");  // has children

  // FindChildElem searches the children of the current element without entering it, and
  // GetChildData reads the child it found.
  ASSERT_TRUE(m.FindChildElem("Value"));
  EXPECT_EQ(S(m.GetChildData()), "0x10");
  ASSERT_TRUE(m.FindChildElem("Flag"));
  EXPECT_EQ(S(m.GetChildData()), "true");
  // The child search resumes after Flag, the current child, so the earlier Value is not reached
  // again.
  EXPECT_FALSE(m.FindChildElem("Value"));  // only after the current child

  ASSERT_TRUE(m.FindElem("Code"));
  // The two spaces before the CDATA section are not part of the result, and the section's content
  // is returned without decoding.
  EXPECT_EQ(S(m.GetData()), "<raw> &amp; ");  // CDATA: unchanged
  ASSERT_TRUE(m.FindElem("Empty"));
  EXPECT_EQ(S(m.GetData()), "");
  // IntoElem succeeds even on an empty element; there is just nothing inside to find.
  ASSERT_TRUE(m.IntoElem());
  EXPECT_FALSE(m.FindElem());  // no children
  // OutOfElem returns to the parent level with the element that was entered current again.
  ASSERT_TRUE(m.OutOfElem());
  EXPECT_EQ(S(m.GetTagName()), "Empty");
  EXPECT_FALSE(m.FindElem());
  ASSERT_TRUE(m.OutOfElem());
  EXPECT_EQ(S(m.GetTagName()), "Root");
  // Root has no parent, so leaving the document level fails.
  EXPECT_FALSE(m.OutOfElem());  // at document level

  // ResetPos goes back to before the first top-level element, so an unnamed FindElem lands on Root
  // again.
  m.ResetPos();
  ASSERT_TRUE(m.FindElem());
  ASSERT_TRUE(m.IntoElem());
  ASSERT_TRUE(m.FindElem("NodeX"));
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "Name")), "x&y");
  // Index 0 and an index far beyond the table both give an empty name.
  EXPECT_EQ(S(m.x_GetTagName(0)), "");
  EXPECT_EQ(S(m.x_GetTagName(100000)), "");  // out of the table
}

// The document's first child NodeX begins with "Node", so a query that only tested a prefix would
// stop on the wrong element.
TEST(Markup, TagNameMatching) {
  struct Case {
    const char* name;
    const char* query;
    bool found;
  };
  const Case cases[] = {
      {"exact", "Node", true},
      {"prefixOfLonger", "Nod", false},
      {"withSlash", "Node/x", true},
      {"withBracket", "Node[0]", true},
      {"caseSensitive", "node", false},
      {"longerTag", "NodeXY", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh parser for each case, because the position from a previous search would carry over.
    CMarkup m;
    ASSERT_TRUE(m.SetDoc("<r><NodeX/><Node/></r>"));
    ASSERT_TRUE(m.FindElem());
    ASSERT_TRUE(m.IntoElem());
    bool found = m.FindElem(c.query);
    EXPECT_EQ(found, c.found);
    if (found) {
      // Text in the query from '/' or '[' on is not compared, so "Node/x" and "Node[0]" land on
      // Node.
      EXPECT_EQ(S(m.GetTagName()), "Node");
    }
  }
}

TEST(Markup, ParseErrors) {
  struct Case {
    const char* name;
    const char* doc;
    const char* error;
  };
  const Case cases[] = {
      {"noTag", "just text", "Element tag not found"},
      {"mismatch", "<x>text</y>", "End tag does not correspond to x"},
      {"endTagMissing", "<x>text", "Element tag not found"},  // the child scan fails first
      {"endTagOpen", "<x>text</x", "End tag not completed for element x"},
      {"notAnEndTag", "<x>text<", "Abrupt end within tag"},
      {"startTagOpen", "<x attr='1'", "End of tag not found"},
      {"quotedTag", "<'x'>", "Tag starts with quote"},
      {"openComment", "<!-- never closed <x/>", "Invalid node"},
      {"openPi", "<?xml <x/>", "Invalid node"},
      {"spaceBang", "< !x><x/>", "Invalid node"},
      {"childMismatch", "<a><b></a></b>", "End tag does not correspond to b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMarkup m;
    // The message is printed during the parse, so capturing must start before SetDoc.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m.SetDoc(c.doc));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Parser error: ") + c.error + "\n");
    EXPECT_FALSE(m.IsWellFormed());
    EXPECT_EQ(S(m.mError), c.error);
    // A failed parse leaves no element for FindElem to find.
    EXPECT_FALSE(m.FindElem());
  }
  CMarkup m;
  // Empty text, a null pointer and a lone end tag are all refused; these lines check only the
  // return value.
  EXPECT_FALSE(m.SetDoc(""));
  EXPECT_FALSE(m.SetDoc(nullptr));
  EXPECT_FALSE(m.SetDoc("</x>"));
}

// Comments, processing instructions and CDATA sections end at the first
// closing marker after their opening; an extra '-', ']' or '?' just before
// the real marker must not hide it, and a marker cut off by the end of the
// text is no marker.
TEST(Markup, SkippedNodesEndAtFirstClosingMarker) {
  struct Case {
    const char* name;
    const char* doc;
    const char* first;  // the first element inside r, from this text on; null: the parse fails
  };
  const Case cases[] = {
      {"comment", "<r><!-- <y/> --><x/></r>", "<x/>"},
      {"dashBeforeClose", "<r><!-- a ---><x/></r>", "<x/>"},
      {"shortestComment", "<r><!---><x/></r>", "<x/>"},
      {"arrowIsNotClose", "<r><!--><y/>--><x/></r>", "<x/>"},
      {"twoComments", "<r><!-- a --><!-- b --><x/><!-- c --></r>", "<x/>"},
      {"cdataBracket", "<r><![CDATA[a]]]><x/></r>", "<x/>"},
      {"piQuestion", "<r><?p a?" "?><x/></r>", "<x/>"},  // split: no trigraph
      {"commentCut", "<r><!-- a --", nullptr},
      {"commentCutAfterDash", "<r><!-- a -", nullptr},
      {"cdataCut", "<r><![CDATA[a]]", nullptr},
      {"piCut", "<r><?p a ?", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMarkup m;
    testing::internal::CaptureStdout();
    bool ok = m.SetDoc(c.doc);
    std::string out = testing::internal::GetCapturedStdout();
    if (!c.first) {
      EXPECT_FALSE(ok);
      // A closing marker cut off by the end of the text leaves the node open, which is reported as
      // an invalid node.
      EXPECT_EQ(out, "Parser error: Invalid node\n");
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, "");
    ASSERT_TRUE(m.FindElem("r"));
    ASSERT_TRUE(m.IntoElem());
    ASSERT_TRUE(m.FindElem());
    EXPECT_EQ(S(m.GetTagName()), "x");
    // startLeft is the offset of the element's '<'; matching it with the first occurrence of the
    // expected text shows where the skipped node ended, e.g. 7 for "<x/>" after "<r><!---".
    EXPECT_EQ(m.mElements[m.mCurrentPos].startLeft, static_cast<int>(std::string(c.doc).find(c.first)));
    // x must also be the last child of r.
    EXPECT_FALSE(m.FindElem());
  }
}

// Many elements between comments (the shape of a description whose Group
// tags became comments): every record holds the positions of its own tags.
TEST(Markup, ElementsBetweenManyComments) {
  // Thousands of comment pairs around the elements make the table grow many times during one
  // parse.
  const int n = 3000;
  std::string doc = "<!-- head --><Root>";
  std::vector<int> starts, ends;
  for (int i = 0; i < n; ++i) {
    doc += "<!--<Group Comment=\"g\">-->";
    // The offset is taken before the element is appended, so it points at the '<' of <E.
    starts.push_back(static_cast<int>(doc.size()));
    doc += "<E Name=\"" + std::to_string(i) + "\"><V>" + std::to_string(i) + "</V></E>";
    // After appending, size - 1 is the offset of the final '>' of </E>, which is what endRight
    // holds.
    ends.push_back(static_cast<int>(doc.size()) - 1);
    doc += "<!--</Group>-->";
  }
  doc += "</Root><!-- tail -->";
  CMarkup m;
  ASSERT_TRUE(m.SetDoc(doc.c_str()));
  ASSERT_TRUE(m.FindElem("Root"));
  ASSERT_TRUE(m.IntoElem());
  int i = 0;
  while (m.FindElem("E")) {
    ASSERT_LT(i, n);
    const CMarkup::ElemPos& e = m.mElements[m.mCurrentPos];
    EXPECT_EQ(e.startLeft, starts[i]);
    EXPECT_EQ(e.endRight, ends[i]);
    EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "Name")), std::to_string(i));
    ASSERT_TRUE(m.FindChildElem("V"));
    EXPECT_EQ(S(m.GetChildData()), std::to_string(i));
    ++i;
  }
  EXPECT_EQ(i, n);
}

// Builds depth open tags followed by the same number of closes, e.g. nested(2) is
// "<e><e></e></e>".
std::string nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e>";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

TEST(Markup, NestingLimit) {
  CMarkup m;
  // Exactly kMaxNestingDepth levels still parse; one level more is refused with its own message.
  EXPECT_TRUE(m.SetDoc(nested(CMarkup::kMaxNestingDepth).c_str()));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(m.SetDoc(nested(CMarkup::kMaxNestingDepth + 1).c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Parser error: Element nesting too deep\n");
  EXPECT_EQ(S(m.mError), "Element nesting too deep");
  EXPECT_FALSE(m.IsWellFormed());
  EXPECT_FALSE(m.SetDoc(nested(100000).c_str()));  // no deep recursion either
  EXPECT_EQ(S(m.mError), "Element nesting too deep");
}

TEST(Markup, TableSizedFromTextAndGrowsByHalf) {
  // 6400 characters: 6400 / 64 + 8 = 108 records before parsing.
  std::string doc = "<r>";
  // "<r>" and "</r>" take 3 + 4 = 7 characters, so the spaces bring the text to exactly 6400.
  doc += std::string(6400 - 7, ' ');
  doc += "</r>";
  ASSERT_EQ(doc.size(), 6400u);
  CMarkup m;
  ASSERT_TRUE(m.SetDoc(doc.c_str()));
  // A single element never fills the 108 records, so the table keeps its first size.
  EXPECT_EQ(m.mElements.GetSize(), 108);

  // The text is 3 + 200 * 4 + 4 = 807 characters, and 807 / 64 + 8 gives 12 + 8 = 20 with integer
  // division.
  std::string many = "<r>";
  for (int i = 0; i < 200; ++i) many += "<c/>";
  many += "</r>";
  CMarkup g;
  ASSERT_TRUE(g.SetDoc(many.c_str()));
  // 807 characters: 20 records to start with, then each time the free
  // position reaches the end: 30, 45, 67, 100, 150, 225.
  EXPECT_EQ(g.mElements.GetSize(), 225);
  ASSERT_TRUE(g.FindElem());
  ASSERT_TRUE(g.IntoElem());
  int count = 0;
  while (g.FindElem("c")) ++count;
  // All 200 children stay reachable after the table has grown six times.
  EXPECT_EQ(count, 200);
}

TEST(Markup, CopyAndStripComments) {
  CMarkup a;
  ASSERT_TRUE(a.SetDoc("<r><c>1</c></r>"));
  ASSERT_TRUE(a.FindElem());
  CMarkup b;
  // Assignment carries over the position too: b finds the child of Root without calling FindElem
  // first.
  b = a;
  ASSERT_TRUE(b.FindChildElem("c"));
  EXPECT_EQ(S(b.GetChildData()), "1");
  // Each complete comment is removed and the surrounding text is kept as it was.
  EXPECT_EQ(S(a.StripComments(CKuString("<a><!-- x -->text<b/></a>"))), "<a><b/></a>");
  EXPECT_EQ(S(a.StripComments(CKuString("x<!-- y -->"))), "x");
  // A comment without its closing marker is left in place.
  EXPECT_EQ(S(a.StripComments(CKuString("x<!-- open"))), "x<!-- open");
}

// Re-parsing the written text must give the same structure as the table the
// writers kept up to date.
void expectTableMatchesReparse(CMarkup& m) {
  CMarkup fresh;
  // m.mDoc holds the text after every edit, so this parse shows what a reader of the written text
  // would see.
  ASSERT_TRUE(fresh.SetDoc(m.mDoc.GetString()));
  m.ResetPos();
  std::string a, b;
  // dump writes each element as "<tag n=value>data" and a '/' once its children are done, so
  // nesting, the n attribute and the data are all compared.
  std::function<void(CMarkup&, std::string&)> dump = [&](CMarkup& x, std::string& out) {
    while (x.FindElem()) {
      out += "<" + S(x.GetTagName()) + " n=" + S(x.x_GetAttrib(x.mCurrentPos, "n")) + ">" + S(x.GetData());
      x.IntoElem();
      dump(x, out);
      x.OutOfElem();
      out += "/";
    }
  };
  dump(m, a);
  dump(fresh, b);
  EXPECT_EQ(a, b);
}

TEST(Markup, WritersKeepTableInStep) {
  CMarkup m;
  // The trailing comment after the root must survive all the edits; the check comes at the end of
  // the test.
  ASSERT_TRUE(m.SetDoc("<r n=\"1\"><e/><f n='x'>t</f></r><!-- tail -->"));
  ASSERT_TRUE(m.FindElem());
  // The data comes back unchanged through writing and reading although it contains '<', '&' and a
  // quote.
  ASSERT_TRUE(m.AddChildElem("g", "a<b & 'c'"));
  EXPECT_EQ(S(m.GetChildData()), "a<b & 'c'");
  m.ResetPos();
  ASSERT_TRUE(m.FindElem());
  ASSERT_TRUE(m.IntoElem());
  ASSERT_TRUE(m.FindElem("e"));
  ASSERT_TRUE(m.AddChildElem("inner", ""));  // opens the empty <e/>
  // AddChildElem leaves e current, so the attribute below goes to e and the search for f continues
  // among e's siblings.
  ASSERT_TRUE(m.AddChildElem("inner2", "2"));
  EXPECT_TRUE(m.x_SetAttrib(m.mCurrentPos, "n", "new \"q\""));
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "n")), "new \"q\"");
  ASSERT_TRUE(m.FindElem("f"));
  // A longer value moves all later text; expectTableMatchesReparse checks that the recorded
  // offsets moved with it.
  EXPECT_TRUE(m.x_SetAttrib(m.mCurrentPos, "n", "longer value"));
  EXPECT_TRUE(m.x_SetAttrib(m.mCurrentPos, "m", "added"));
  EXPECT_EQ(S(m.x_GetAttrib(m.mCurrentPos, "m")), "added");
  EXPECT_EQ(S(m.GetData()), "t");
  // Names containing a space or '>' are refused, as is an empty attribute name.
  EXPECT_FALSE(m.AddChildElem("bad name", "x"));
  EXPECT_FALSE(m.AddChildElem("a>b", "x"));
  EXPECT_FALSE(m.x_SetAttrib(m.mCurrentPos, "", "x"));
  expectTableMatchesReparse(m);
  EXPECT_NE(S(m.mDoc).find("<!-- tail -->"), std::string::npos);

  CMarkup none;
  // A parser with no document has no current element to add to.
  EXPECT_FALSE(none.AddChildElem("x", "y"));  // no current element

  CXML x(CKuString("<cfg/>"));
  ASSERT_TRUE(x.FindElem());
  ASSERT_TRUE(x.AddChildElem("i", -5));
  ASSERT_TRUE(x.AddChildElem("d", 1.5));
  ASSERT_TRUE(x.AddChildElem("b", true));
  // The empty <cfg/> is opened into a start and end tag, each child goes on its own line ending in
  // "\r\n", and the double is written with six decimals.
  EXPECT_EQ(S(x.mDoc), "<cfg>\r\n<i>-5</i>\r\n<d>1.500000</d>\r\n<b>true</b>\r\n</cfg>");
  x.ResetPos();
  x.FindElem();
  int i = 0;
  ASSERT_TRUE(x.FindChildElem("i"));
  x.GetChildData(i);
  EXPECT_EQ(i, -5);
}

// ---------------------------------------------------------------------------
// CXML

TEST(Xml, TypedChildGetters) {
  CXML x(CKuString("<r><hex>0x10</hex><oct>010</oct><bad>abc</bad><badhex>0xq</badhex>"
                   "<t>true</t><T>True</T><d>2.5</d><f>-1.25</f><big>9000000000</big></r>"));
  ASSERT_TRUE(x.mWellFormed);
  ASSERT_TRUE(x.FindElem());
  struct Case {
    const char* child;
    int asInt;
    long asLong;  // 77 = left unchanged
    bool longResult;
  };
  // The int getter reads "0x10" as 16 and "010" as 10, not octal; "big" is truncated to 9000000000
  // - 2 * 4294967296 = 410065408. The long getter leaves 77 for "abc" yet returns true, and
  // returns false only for "0xq".
  const Case cases[] = {
      {"hex", 16, 16, true},     {"oct", 10, 10, true},  {"bad", 0, 77, true},
      {"badhex", 0, 77, false}, {"big", 410065408, 9000000000L, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child);
    x.ResetPos();
    x.FindElem();
    ASSERT_TRUE(x.FindChildElem(c.child));
    int i = -1;
    // The int getter reports success for every text, even one that is no number.
    EXPECT_TRUE(x.GetChildData(i));
    EXPECT_EQ(i, c.asInt);
    long l = 77;
    EXPECT_EQ(x.GetChildData(l), c.longResult);
    EXPECT_EQ(l, c.asLong);
  }
  x.ResetPos();
  x.FindElem();
  bool b = false;
  ASSERT_TRUE(x.FindChildElem("t"));
  EXPECT_TRUE(x.GetChildData(b));
  EXPECT_TRUE(b);
  ASSERT_TRUE(x.FindChildElem("T"));
  EXPECT_TRUE(x.GetChildData(b));
  // Only the exact text "true" gives true; "True" gives false while the getter still succeeds.
  EXPECT_FALSE(b);
  double d = 0;
  ASSERT_TRUE(x.FindChildElem("d"));
  EXPECT_TRUE(x.GetChildData(d));
  EXPECT_DOUBLE_EQ(d, 2.5);
  float f = 0;
  ASSERT_TRUE(x.FindChildElem("f"));
  EXPECT_TRUE(x.GetChildData(f));
  EXPECT_FLOAT_EQ(f, -1.25f);
}

TEST(Xml, WellFormedFlag) {
  // Empty text and text without elements are not well formed, and neither is a default-constructed
  // CXML.
  EXPECT_FALSE(CXML(CKuString("")).mWellFormed);
  EXPECT_FALSE(CXML(CKuString("no elements here")).mWellFormed);
  EXPECT_TRUE(CXML(CKuString("<a/>")).mWellFormed);
  CXML empty;
  EXPECT_FALSE(empty.mWellFormed);
  EXPECT_EQ(S(empty.GetTransformer()), "transformer.xsl");
}

class XmlFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so tmpl then holds the new directory's path.
    char tmpl[] = "/tmp/kuxmlXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    // The path is single-quoted for the shell; rm -rf also removes the file made read-only by a
    // test.
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string read(const std::string& path) {
    // Binary mode so the "\r\n" bytes reach the comparison untranslated.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  std::string dir;
};

TEST_F(XmlFiles, OpenNormalisesLineEndsAndReadsReadOnlyFiles) {
  std::string path = dir + "/doc.xml";
  write(path, "<r>\n<c>1</c>\r\n</r>\n");
  // A read-only file: Open must read it without asking for write access.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  CXML x;
  ASSERT_TRUE(x.Open(CKuString((dir + "/doc").c_str())));  // ".xml" is appended
  EXPECT_TRUE(x.mWellFormed);
  EXPECT_EQ(x.mpFile, nullptr);  // not kept open
  // Every line end becomes "\r\n"; an existing "\r\n" is not doubled.
  EXPECT_EQ(S(x.mDoc), "<r>\r\n<c>1</c>\r\n</r>\r\n");
  // FindChildElem succeeds right after Open, without a FindElem call.
  ASSERT_TRUE(x.FindChildElem("c"));
  EXPECT_EQ(x.GetChildIntData(), 1);
}

TEST_F(XmlFiles, OpenFailures) {
  CXML x(CKuString("<keep/>"));
  // A missing file and an empty file both fail and keep the document loaded before.
  EXPECT_FALSE(x.Open(CKuString((dir + "/missing.xml").c_str())));
  write(dir + "/empty.xml", "");
  EXPECT_FALSE(x.Open(CKuString((dir + "/empty.xml").c_str())));
  EXPECT_EQ(S(x.mDoc), "<keep/>");  // document unchanged
}

TEST_F(XmlFiles, WriteAsTruncatesAndWritesWholeText) {
  std::string path = dir + "/out.xml";
  // The 500 'Z' bytes would show after the written text if the file were not truncated.
  write(path, std::string(500, 'Z'));  // longer than what is written
  CXML x(CKuString("<r><c>1</c></r>"));
  x.SetTransformer(CKuString("style.xsl"));
  ASSERT_TRUE(x.WriteAs(CKuString((dir + "/out").c_str())));
  // WriteAs puts a declaration, a stylesheet instruction naming the transformer and a blank line
  // before the document.
  EXPECT_EQ(read(path),
            "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\"?>\n\n<r><c>1</c></r>");
  // The element table still matches the unchanged document.
  ASSERT_TRUE(x.FindChildElem("c"));
  EXPECT_EQ(S(x.GetChildData()), "1");

  CXML decl(CKuString("<?xml version=\"1.0\"?><r/>"));
  ASSERT_TRUE(decl.WriteAs(CKuString(path.c_str())));
  // A document that already starts with a declaration is written with no added prefix.
  EXPECT_EQ(read(path), "<?xml version=\"1.0\"?><r/>");

  EXPECT_FALSE(x.WriteAs(CKuString("dir\\.xml")));  // empty base name
  EXPECT_FALSE(x.WriteAs(CKuString((dir + "/no/such/dir/f.xml").c_str())));
}

TEST_F(XmlFiles, WriteFailsOnFullDevice) {
  // Skipped on systems without a writable /dev/full.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // /dev/full takes the open but fails the write or the flush at close.
  std::string link = dir + "/full.xml";
  // The link ends in ".xml", so the path WriteAs opens leads to the device.
  ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
  CXML x(CKuString("<r/>"));
  EXPECT_FALSE(x.WriteAs(CKuString(link.c_str())));
}

}  // namespace
