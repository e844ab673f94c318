/*
 * Tests XmlNode, a handle onto an XML document that several handles can share. Text and attributes
 * are written through paths of tags joined by '|'; each step takes the first child with that tag
 * or appends one, and indexed steps pick the j-th or k-th sibling, set with SetIndexJ and
 * SetIndexK. Reading goes through FindChildByTag, SearchForTag2 and a StepTraversal walk kept in a
 * TraversalState. Parsing accepts decoded text or raw bytes, and a failed parse leaves an empty
 * document. ToXmlString gives one line behind a UTF-8 declaration, while WriteXmlFile writes
 * indented lines ending in CR LF.
 */
#include "support/testenv.h"

#include "common/xmlnode.h"

#include <QFile>
#include <QStringList>

namespace {

const QString decl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

// The serialized document without its declaration, as a std::string for readable failures.
std::string body(const XmlNode& n)
{
    // Every serialization must begin with the fixed declaration; body fails the test otherwise,
    // then strips it.
    const QString text = n.ToXmlString();
    EXPECT_TRUE(text.startsWith(decl)) << text.toStdString();
    return text.mid(decl.size()).toStdString();
}

// The names met by a full walk, in order.
QStringList walk(XmlNode& n, TraversalState& state)
{
    QStringList names;
    // StepTraversal moves n itself to the next element and returns 0 when the walk ends, so the
    // name is read from n after each step.
    while (n.StepTraversal(state) != 0)
        names << n.NodeName();
    return names;
}

TEST(XmlNode, PathsReuseTheFirstChildOfATagAndAppendMissingOnes)
{
    XmlNode doc;
    doc.SetRootName("r");
    doc.AddAttr("xmlns", "urn:a");
    doc.AddAttr("xmlns:c", "urn:c");
    // c:ts and the second c:id both go into the c:h made by the first call; setting c:id again
    // rewrites its text instead of adding a sibling.
    EXPECT_TRUE(doc.SetTextAtPath("c:h|c:id", "1"));
    EXPECT_TRUE(doc.SetTextAtPath("c:h|c:ts", "2"));
    EXPECT_TRUE(doc.SetTextAtPath("c:h|c:id", "3"));
    // 1 asks for missing elements to be created; the attribute lands on the hash element that the
    // next call then fills.
    EXPECT_TRUE(doc.SetAttrAtPath("c:u|c:hash", 1, "cryptoType", "SHA-512"));
    EXPECT_TRUE(doc.SetTextAtPath("c:u|c:hash", "AB"));
    EXPECT_TRUE(doc.SetTextAtPath("empty", ""));
    EXPECT_TRUE(doc.SetTextAtPath("esc", "a<b & \"c\""));
    // An empty text gives a self-closing element, and in text only < and & are escaped while
    // quotes stay as they are.
    EXPECT_EQ(body(doc),
              "<r xmlns=\"urn:a\" xmlns:c=\"urn:c\"><c:h><c:id>3</c:id><c:ts>2</c:ts></c:h>"
              "<c:u><c:hash cryptoType=\"SHA-512\">AB</c:hash></c:u><empty/><esc>a&lt;b &amp; \"c\"</esc></r>");
}

TEST(XmlNode, LargeTextsSerializeWholeAndEscaped)
{
    // Escapes make the text longer than the size the serializer expects, and
    // multi-byte characters fall across the pieces it writes in.
    QString text;
    // 10000 passes add "&<" and 20000 passes add four characters whose last needs a surrogate
    // pair, 120000 UTF-16 units in all; each & and < grows to several bytes once escaped.
    for (int i = 0; i < 30000; ++i)
        text += (i % 3 == 0) ? QStringLiteral("&<") : QString::fromUtf8("őű€😀");
    XmlNode doc;
    doc.SetRootName("r");
    doc.SetTextAtPath("a", text);
    XmlNode again;
    ASSERT_TRUE(again.ParseXmlString(doc.ToXmlString()));
    // The parsed text must equal the original, code unit for code unit.
    EXPECT_TRUE(again.FindChildByTag("a").content() == text);
}

TEST(XmlNode, BadPathsWriteNothing)
{
    XmlNode doc;
    doc.SetRootName("r");
    const QString before = doc.ToXmlString();
    // An empty path, an empty segment, a trailing or leading bar, and an index marker on a call
    // that takes no index are all refused.
    for (const char* path : {"", "a||b", "a|", "|a", "a|[j]"})
        EXPECT_FALSE(doc.SetTextAtPath(path, "x")) << path;
    // An unknown index name inside the brackets is refused.
    EXPECT_FALSE(doc.SetTextAtIndexedPath("a[x]|b", 1, "x"));
    EXPECT_FALSE(doc.SetAttrAtPath("a|b", 0, "n", "v")) << "no creation asked";
    // The refusals leave the document exactly as it was.
    EXPECT_EQ(doc.ToXmlString().toStdString(), before.toStdString());
}

TEST(XmlNode, IndexedPathsGiveOneOperationPerInvoiceInOrder)
{
    XmlNode doc;
    doc.SetRootName("m");
    doc.SetTextAtPath("invoiceOperations|compressedContent", "false");
    const QStringList ops = {"CREATE", "MODIFY", "STORNO"};
    for (int i = 1; i <= 3; ++i) {
        // j picks which invoiceOperation sibling is written, and k picks the position among its
        // children, here 0, 1 and 2 in turn.
        doc.SetIndexJ(i - 1);
        doc.SetIndexK(0);
        // With create flag 1, the invoiceOperation at j and the child at k are appended when they
        // do not exist yet.
        ASSERT_TRUE(doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|index[k]", 1, QString::number(i)));
        doc.SetIndexK(1);
        ASSERT_TRUE(
            doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|invoiceOperation[k]", 1, ops[i - 1]));
        doc.SetIndexK(2);
        ASSERT_TRUE(doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|invoiceData[k]", 1,
                                             QStringLiteral("RA%1==").arg(i)));
    }
    std::string expected = "<m><invoiceOperations><compressedContent>false</compressedContent>";
    for (int i = 1; i <= 3; ++i)
        expected += QStringLiteral("<invoiceOperation><index>%1</index><invoiceOperation>%2</invoiceOperation>"
                                   "<invoiceData>RA%1==</invoiceData></invoiceOperation>")
                        .arg(i)
                        .arg(ops[i - 1])
                        .toStdString();
    expected += "</invoiceOperations></m>";
    EXPECT_EQ(body(doc), expected);

    // An existing position is rewritten in place; without creation a missing one is left alone.
    doc.SetIndexJ(1);
    doc.SetIndexK(0);
    // Flag 0 only rewrites an existing node: index 2 of the second operation becomes 9.
    EXPECT_TRUE(doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|index[k]", 0, "9"));
    doc.SetIndexJ(7);
    // There is no eighth operation, so without creation the call fails and adds nothing.
    EXPECT_FALSE(doc.SetTextAtIndexedPath("invoiceOperations|invoiceOperation[j]|index[k]", 0, "8"));
    const std::string after = body(doc);
    EXPECT_NE(after.find("<index>9</index><invoiceOperation>MODIFY</invoiceOperation>"), std::string::npos);
    // The length is unchanged because the only edit replaced one digit with another.
    EXPECT_EQ(after.size(), expected.size());
}

TEST(XmlNode, HandlesShareTheirDocument)
{
    XmlNode root;
    root.SetRootName("r");
    root.SetTextAtPath("a|b", "1");
    // The found handle points into root's document, so edits made through it show up in root's
    // serialization.
    XmlNode a = root.FindChildByTag("a");
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(a.NodeName(), "a");
    a.SetTextAtPath("c", "2");
    XmlNode self = a.GetSelf();
    self.AddAttr("k", "v");
    EXPECT_EQ(body(root), "<r><a k=\"v\"><b>1</b><c>2</c></a></r>");
    EXPECT_TRUE(root.FindChildByTag("nope").isNull());
    // A lookup on a null handle gives another null handle and empty content, not an error.
    EXPECT_TRUE(root.FindChildByTag("nope").FindChildByTag("a").isNull());
    EXPECT_EQ(root.FindChildByTag("nope").content(), "");
}

TEST(XmlNode, SearchFindsTheTagFromTheAnchorOnInDocumentOrder)
{
    XmlNode doc;
    ASSERT_TRUE(doc.ParseXmlString(QStringLiteral("<r><x>early</x><result><funcCode>OK</funcCode></result>"
                                                  "<m><x>late</x></m><funcCode>second</funcCode></r>")));
    XmlNode result = doc.FindChildByTag("result");
    XmlNode h = result.GetSelf();
    // The search runs in document order from the anchor, so the x before result is skipped and the
    // one inside m is found.
    ASSERT_TRUE(h.SearchForTag2(result.GetSelf(), "x"));
    EXPECT_EQ(h.content(), "late");
    XmlNode g = result.GetSelf();
    ASSERT_TRUE(g.SearchForTag2(result, "result"));
    EXPECT_EQ(g.NodeName(), "result") << "the anchor itself counts";
    // The funcCode inside result comes before the one at the end of the document, so OK is found.
    ASSERT_TRUE(g.SearchForTag2(result, "funcCode"));
    EXPECT_EQ(g.content(), "OK");

    XmlNode miss = result.GetSelf();
    EXPECT_FALSE(miss.SearchForTag2(result, "nowhere"));
    EXPECT_EQ(miss.NodeName(), "result") << "left where it was";
    XmlNode other;
    // An anchor from another document, and the null anchor below, both give false.
    EXPECT_FALSE(miss.SearchForTag2(other, "r")) << "another document";
    EXPECT_FALSE(miss.SearchForTag2(doc.FindChildByTag("none"), "x"));
}

TEST(XmlNode, WalkVisitsEveryElementThenStartsOver)
{
    XmlNode doc;
    ASSERT_TRUE(
        doc.ParseXmlString(QStringLiteral("<p:r><a><b/><c>t<!-- note -->u</c></a><d/><e><f><g/></f></e>tail</p:r>")));
    // The walk starts at the root, wherever the walker stands.
    XmlNode walker = doc.FindChildByTag("d");
    TraversalState state;
    // Only elements count as steps; text, the comment and the trailing tail do not.
    const QStringList order = {"p:r", "a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(walk(walker, state), order);
    EXPECT_EQ(walker.NodeName(), "p:r") << "back on the root";
    EXPECT_EQ(walk(walker, state), order) << "the state is ready for a new walk";

    XmlNode c = doc.FindChildByTag("a").FindChildByTag("c");
    // NodeText joins the element's own text nodes, t and u, and leaves the comment out.
    EXPECT_EQ(c.NodeText(), "tu");
    EXPECT_EQ(doc.NodeText(), "tail") << "only the element's own text";
}

TEST(XmlNode, ParsingRefusesMalformedTextWithoutHarm)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"plain text", "not xml at all"},
        {"unclosed", "<a><b></b>"},
        {"mismatched", "<a><b></a></b>"},
        {"two roots", "<a/><b/>"},
        {"only a comment", "<!-- x -->"},
        {"bad attribute", "<a x=1/>"},
        {"truncated", "<?xml version=\"1.0\"?><ns2:Tok"},
    };
    for (const Case& c : cases) {
        XmlNode doc;
        doc.SetRootName("keep");
        // A second handle on the old document, which must still see the old root after the failed
        // parse.
        XmlNode old = doc.GetSelf();
        EXPECT_FALSE(doc.ParseXmlString(QString::fromUtf8(c.text))) << c.name;
        EXPECT_TRUE(doc.FindChildByTag("anything").isNull()) << c.name;
        EXPECT_EQ(doc.NodeText(), "") << c.name;
        EXPECT_EQ(old.NodeName(), "keep") << "other handles keep the old document: " << c.name;
        TraversalState state;
        int steps = 0;
        while (doc.StepTraversal(state) != 0)
            ++steps;
        // A single step means the failed parse left a fresh empty document that holds only a root.
        EXPECT_EQ(steps, 1) << "an empty document has only its root: " << c.name;
    }
}

TEST(XmlNode, ParsingExpandsNoDeclaredEntities)
{
    const char* external = "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>";
    // Each level repeats the one below ten times: a is 10 characters and d is 10000, so the body's
    // ten d would be 100000, far above the 100 the check allows.
    const char* laughs =
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<r>&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;</r>";
    for (const char* text : {external, laughs}) {
        XmlNode doc;
        // Either document may be refused; if one is accepted, none of its entities may have been
        // expanded into the text.
        if (doc.ParseXmlString(QString::fromUtf8(text))) {
            EXPECT_FALSE(doc.NodeText().contains("root:"));
            EXPECT_LT(doc.NodeText().size(), 100);
        }
    }
    XmlNode doc;
    // Predefined and numeric character references are still decoded.
    ASSERT_TRUE(doc.ParseXmlString(QStringLiteral("<r>&lt;&amp;&#337;&#x171;</r>")));
    EXPECT_EQ(doc.NodeText(), QString::fromUtf8("<&őű"));
}

TEST(XmlNode, TextIsReadAsDecodedAndBytesByTheirDeclaration)
{
    XmlNode fromText;
    ASSERT_TRUE(
        fromText.ParseXmlString(QString::fromUtf8("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>árvíztűrő</r>")));
    // A QString is already decoded, so its ISO-8859-1 declaration must not recode it.
    EXPECT_EQ(fromText.NodeText(), QString::fromUtf8("árvíztűrő")) << "a decoded text ignores its declaration";

    XmlNode fromBytes;
    // Bytes are decoded according to their declaration, so 0xE1 read as ISO-8859-1 gives á.
    ASSERT_TRUE(fromBytes.parseXmlBytes(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE1</r>")));
    EXPECT_EQ(fromBytes.NodeText(), QString::fromUtf8("á"));
}

TEST(XmlNode, SavedFileHasOneElementPerLineWithCrLf)
{
    testenv::TempRoot env(false);
    XmlNode doc;
    ASSERT_TRUE(doc.ParseXmlString(
        QString::fromUtf8("<ns2:R xmlns:ns2=\"urn:x\"><ns2:result><ns2:funcCode>OK</ns2:funcCode></ns2:result>"
                          "<ns2:message>Érvénytelen</ns2:message></ns2:R>")));
    const QString path = env.path("av.xml");
    ASSERT_TRUE(doc.WriteXmlFile(path));
    const QByteArray saved = env.readFile("av.xml");
    // Elements holding only text stay on one line; other elements break lines with two spaces of
    // indent per level, and every line ends in CR LF, the declaration's included.
    EXPECT_EQ(saved.toStdString(), std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                               "<ns2:R xmlns:ns2=\"urn:x\">\r\n"
                                               "  <ns2:result>\r\n"
                                               "    <ns2:funcCode>OK</ns2:funcCode>\r\n"
                                               "  </ns2:result>\r\n"
                                               "  <ns2:message>Érvénytelen</ns2:message>\r\n"
                                               "</ns2:R>\r\n"));
    XmlNode again;
    ASSERT_TRUE(again.parseXmlBytes(saved));
    // Reading the saved bytes back gives the same document, so the indentation does not come back
    // as text.
    EXPECT_EQ(again.ToXmlString(), doc.ToXmlString());
    // WriteXmlFile does not create missing folders; it reports failure instead.
    EXPECT_FALSE(doc.WriteXmlFile(env.path("missing-folder/av.xml")));
}

} // namespace
