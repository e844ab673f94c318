/*
 * Wraps a pugixml document in XmlNode handles that share it through a shared_ptr, so the document
 * lives as long as any handle or traversal state that holds it. The path setters split a "|" path
 * and check every level with splitLevel and isName before walkPath touches the tree; then
 * replaceText or AddAttr writes at the element found. nextElement gives document order for the
 * size hint, StepTraversal and SearchForTag2. Output goes through pugixml writers straight into a
 * QString or QByteArray that was reserved to about the final size.
 */
#include "common/xmlnode.h"

#include "platform/fileops.h"

#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Written by hand in front of every output, because each save call passes format_no_declaration.
constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A fresh document whose only element is "root"; it is also what a failed parse leaves behind.
std::shared_ptr<pugi::xml_document> emptyDocument()
{
    auto doc = std::make_shared<pugi::xml_document>();
    doc->append_child("root");
    return doc;
}

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool isText(const pugi::xml_node& n)
{
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// Every text and CDATA child is removed, not only the first, so text that was split around child
// elements does not survive. For example, <a>x<b/>y</a> set to "z" becomes <a>z<b/></a>.
void replaceText(pugi::xml_node element, QByteArrayView text)
{
    for (pugi::xml_node c = element.first_child(); c;) {
        // The next sibling is taken before c is removed, since a removed node can no longer lead
        // on.
        const pugi::xml_node next = c.next_sibling();
        if (isText(c))
            element.remove_child(c);
        c = next;
    }
    // Empty text leaves the element with no text child at all; a non-empty text goes before any
    // child elements.
    if (!text.isEmpty())
        element.prepend_child(pugi::node_pcdata).set_value(text.data(), static_cast<size_t>(text.size()));
}

// The element after `n` in document order within the tree of `top`, or a null node.
pugi::xml_node nextElement(pugi::xml_node n, const pugi::xml_node& top)
{
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element)
            return c;
    }
    // Going up stops at top, so top's own siblings are never visited.
    while (n && n != top) {
        for (pugi::xml_node s = n.next_sibling(); s; s = s.next_sibling()) {
            if (s.type() == pugi::node_element)
                return s;
        }
        n = n.parent();
    }
    return {};
}

// About the length of the compact serialization (escapes not counted).
qsizetype serializedSizeHint(const pugi::xml_node& top)
{
    qsizetype size = 64;
    for (pugi::xml_node n = top; n; n = nextElement(n, top)) {
        const qsizetype name = static_cast<qsizetype>(std::strlen(n.name()));
        // "<name>" plus "</name>" is 2 * name + 5 characters; an attribute adds a space, "=" and
        // two quotes. For example, <ab x="1">hi</ab> is 17 characters, and the hint is 64 + 9 + 6
        // + 2 = 81.
        size += 2 * name + 5;
        for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
            size += static_cast<qsizetype>(std::strlen(a.name()) + std::strlen(a.value())) + 4;
        for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
            if (isText(c))
                size += static_cast<qsizetype>(std::strlen(c.value()));
        }
    }
    return size;
}

class ByteWriter final : public pugi::xml_writer {
public:
    explicit ByteWriter(QByteArray& out) : m_out(out) {}
    void write(const void* data, size_t size) override
    {
        m_out.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }

private:
    QByteArray& m_out;
};

// Element names as XML allows them (non-ASCII characters are let through).
bool isName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool start = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
        const bool rest = (c >= '0' && c <= '9') || c == '-' || c == '.';
        // A digit, "-" or "." is accepted only after the first character: "a-1" passes and "1a"
        // does not.
        if (!start && (i == 0 || !rest))
            return false;
    }
    return true;
}

// Parses one level of a path: "tag", or "tag[j]" / "tag[k]" / "tag[n]" when indexed.
bool splitLevel(const QString& level, bool indexed, int j, int k, std::string& tag, int& index)
{
    index = -1;
    QString name = level;
    // Without indexing, "tag[2]" is checked whole and fails isName on the "[", so the path is
    // rejected.
    if (indexed && level.endsWith(QLatin1Char(']'))) {
        const qsizetype open = level.lastIndexOf(QLatin1Char('['));
        // No "[" at all, or "[" as the first character, leaves no tag name.
        if (open <= 0)
            return false;
        // For "Line[2]" (size 7, "[" at 4), this is mid(5, 1), which is "2", and the name is
        // "Line".
        const QString inside = level.mid(open + 1, level.size() - open - 2);
        name = level.left(open);
        if (inside == QLatin1String("j"))
            index = j;
        else if (inside == QLatin1String("k"))
            index = k;
        else {
            bool ok = false;
            index = inside.toInt(&ok);
            if (!ok)
                return false;
        }
        // A negative index is rejected, so setting j or k below 0 makes every path that uses it
        // fail.
        if (index < 0)
            return false;
    }
    if (!isName(name))
        return false;
    tag = utf8(name);
    return true;
}

} // namespace

XmlNode::XmlNode() : m_doc(emptyDocument())
{
    m_node = m_doc->document_element();
}

XmlNode::XmlNode(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node) : m_doc(std::move(doc)), m_node(node) {}

void XmlNode::SetRootName(const QString& tag)
{
    // Renames the element the handle stands on, which is the root only until the handle is moved.
    if (m_node)
        m_node.set_name(utf8(tag).c_str());
}

void XmlNode::AddAttr(const QString& name, const QString& value)
{
    if (!m_node)
        return;
    const std::string n = utf8(name);
    pugi::xml_attribute a = m_node.attribute(n.c_str());
    if (!a)
        a = m_node.append_attribute(n.c_str());
    a.set_value(utf8(value).c_str());
}

pugi::xml_node XmlNode::walkPath(const QString& path, int autoCreate, bool indexed) const
{
    if (!m_node || path.isEmpty())
        return {};
    // Check every level before creating anything, so a bad path leaves the document alone.
    const QStringList levels = path.split(QLatin1Char('|'));
    std::vector<std::pair<std::string, int>> parsed;
    parsed.reserve(static_cast<size_t>(levels.size()));
    for (const QString& level : levels) {
        std::string tag;
        int index = -1;
        if (!splitLevel(level, indexed, m_j, m_k, tag, index))
            return {};
        parsed.emplace_back(std::move(tag), index);
    }
    pugi::xml_node at = m_node;
    for (const auto& [tag, index] : parsed) {
        pugi::xml_node found;
        int seen = 0;
        for (pugi::xml_node c = at.child(tag.c_str()); c; c = c.next_sibling(tag.c_str())) {
            // Index -1 takes the first child with the tag; otherwise seen counts the earlier
            // matches.
            if (index < 0 || seen == index) {
                found = c;
                break;
            }
            ++seen;
        }
        if (!found) {
            if (autoCreate != 1)
                return {};
            // Only one child is appended, whatever the index: "Line[5]" under two Line children
            // creates a third, which is index 2.
            found = at.append_child(tag.c_str());
        }
        at = found;
    }
    return at;
}

bool XmlNode::SetTextAtPath(const QString& path, const QString& text)
{
    return setUtf8TextAtPath(path, QByteArrayView(text.toUtf8()));
}

bool XmlNode::setUtf8TextAtPath(const QString& path, QByteArrayView utf8Text)
{
    const pugi::xml_node target = walkPath(path, 1, false);
    if (!target)
        return false;
    replaceText(target, utf8Text);
    return true;
}

bool XmlNode::SetAttrAtPath(const QString& path, int autoCreate, const QString& name, const QString& value)
{
    const pugi::xml_node target = walkPath(path, autoCreate, false);
    if (!target || name.isEmpty())
        return false;
    // A temporary handle on the target that shares this document, so AddAttr's replace-or-append
    // rule applies there.
    XmlNode(m_doc, target).AddAttr(name, value);
    return true;
}

bool XmlNode::SetTextAtIndexedPath(const QString& path, int autoCreate, const QString& text)
{
    return setUtf8TextAtIndexedPath(path, autoCreate, QByteArrayView(text.toUtf8()));
}

bool XmlNode::setUtf8TextAtIndexedPath(const QString& path, int autoCreate, QByteArrayView utf8Text)
{
    const pugi::xml_node target = walkPath(path, autoCreate, true);
    if (!target)
        return false;
    replaceText(target, utf8Text);
    return true;
}

QString XmlNode::ToXmlString() const
{
    // Decoded as pugixml writes it: a request with megabytes of invoices never
    // exists a second time as UTF-8 bytes.
    class TextWriter final : public pugi::xml_writer {
    public:
        explicit TextWriter(QString& out) : m_out(out) {}
        void write(const void* data, size_t size) override
        {
            const QByteArrayView bytes(static_cast<const char*>(data), static_cast<qsizetype>(size));
            const qsizetype used = m_out.size();
            // requiredSpace is the most QChars the bytes can decode to; the string grows to that,
            // the decoder writes into the tail, and the string is then cut back to what was
            // written.
            const qsizetype needed = used + m_decoder.requiredSpace(bytes.size());
            if (needed > m_out.capacity())
                m_out.reserve(std::max(needed, 2 * m_out.capacity()));
            m_out.resize(needed);
            const QChar* end = m_decoder.appendToBuffer(m_out.data() + used, bytes);
            m_out.resize(end - m_out.constData());
        }

    private:
        QString& m_out;
        // A stateful decoder, so a UTF-8 sequence that pugixml splits across two write calls still
        // decodes whole.
        QStringDecoder m_decoder{QStringConverter::Utf8};
    };
    QString out = QString::fromLatin1(declaration);
    // One allocation of about the right size: the same large block then comes
    // back from the allocator request after request instead of fresh pages.
    out.reserve(out.size() + serializedSizeHint(m_doc->document_element()));
    TextWriter writer(out);
    // format_raw writes no indentation and no line breaks.
    m_doc->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

QByteArray XmlNode::toXmlBytes() const
{
    QByteArray out(declaration);
    // One allocation of the right size: a request of megabytes is not copied while it grows.
    out.reserve(out.size() + serializedSizeHint(m_doc->document_element()));
    ByteWriter writer(out);
    m_doc->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return out;
}

bool XmlNode::ParseXmlString(const QString& text)
{
    // The text is already decoded: a declared encoding no longer applies.
    return parse(text.toUtf8(), pugi::encoding_utf8);
}

bool XmlNode::parseXmlBytes(const QByteArray& bytes)
{
    return parse(bytes, pugi::encoding_auto);
}

bool XmlNode::parse(const QByteArray& bytes, pugi::xml_encoding encoding)
{
    auto doc = std::make_shared<pugi::xml_document>();
    const pugi::xml_parse_result result =
        doc->load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()), pugi::parse_default, encoding);
    // The new document is checked before it is taken, so this handle keeps its old document until
    // the text has proved valid.
    int roots = 0;
    for (pugi::xml_node c = doc->first_child(); c; c = c.next_sibling())
        roots += c.type() == pugi::node_element ? 1 : 0;
    // Text with no element, or with several top-level elements, is rejected by this count whatever
    // result says.
    if (!result || roots != 1) {
        // Other handles on the previous document keep it through their own shared_ptr; only this
        // handle moves.
        m_doc = emptyDocument();
        m_node = m_doc->document_element();
        return false;
    }
    m_doc = std::move(doc);
    m_node = m_doc->document_element();
    return true;
}

bool XmlNode::WriteXmlFile(const QString& path) const
{
    QByteArray body;
    ByteWriter writer(body);
    m_doc->save(writer, "  ", pugi::format_indent | pugi::format_no_declaration, pugi::encoding_utf8);
    QByteArray out(declaration);
    out += "\r\n";
    // body.size() / 16 is room for the added CR bytes when lines average at least 16 bytes; more
    // lines only cost a regrowth.
    out.reserve(out.size() + body.size() + body.size() / 16);
    // Every LF byte pugixml writes becomes CR LF, including one inside an element's text.
    for (char c : body) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return platform::writeFileChecked(path, out);
}

QString XmlNode::NodeName() const
{
    // A null handle gives a null QString.
    return m_node ? QString::fromUtf8(m_node.name()) : QString();
}

QString XmlNode::NodeText() const
{
    QByteArray text;
    // Only direct text children are joined, in order: <a>x<b>y</b>z</a> gives "xz". A null handle
    // has no children and gives the empty text.
    for (pugi::xml_node c = m_node.first_child(); c; c = c.next_sibling()) {
        if (isText(c))
            text += c.value();
    }
    return QString::fromUtf8(text);
}

int XmlNode::StepTraversal(TraversalState& state)
{
    const pugi::xml_node root = m_doc->document_element();
    // A state that belongs to another document (for example after ParseXmlString replaced this
    // one) starts over at the root.
    if (!state.m_started || state.m_doc != m_doc) {
        state.m_started = true;
        state.m_doc = m_doc;
        state.m_current = root;
        m_node = root;
        return root ? 1 : 0;
    }
    // The walk continues from the state's element, not from m_node, so moving the handle in
    // between, as SearchForTag2 does, does not change the walk.
    const pugi::xml_node next = nextElement(state.m_current, root);
    if (!next) {
        state.reset();
        m_node = root;
        return 0;
    }
    state.m_current = next;
    m_node = next;
    return 1;
}

XmlNode XmlNode::FindChildByTag(const QString& tag) const
{
    if (!m_node)
        return XmlNode(m_doc, {});
    // The new handle's j and k are 0, not this handle's values.
    return XmlNode(m_doc, m_node.child(utf8(tag).c_str()));
}

bool XmlNode::SearchForTag2(const XmlNode& after, const QString& tag)
{
    // Documents are compared by pointer, so a handle on a parsed copy of the same text does not
    // count.
    if (!after.m_node || after.m_doc != m_doc)
        return false;
    const std::string name = utf8(tag);
    const pugi::xml_node top = m_doc->document_element();
    // The search starts at `after` itself, which can therefore be the match, and goes no further
    // than the root's tree.
    for (pugi::xml_node n = after.m_node; n; n = nextElement(n, top)) {
        if (std::strcmp(n.name(), name.c_str()) == 0) {
            m_node = n;
            return true;
        }
    }
    return false;
}
