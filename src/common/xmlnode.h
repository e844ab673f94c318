#pragma once

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <memory>

class XmlNode;

// Where a walk over a document stands (see XmlNode::StepTraversal).
class TraversalState {
public:
    TraversalState() = default;

private:
    friend class XmlNode;
    void reset()
    {
        m_started = false;
        m_current = pugi::xml_node();
        m_doc.reset();
    }

    bool m_started = false;
    pugi::xml_node m_current;
    std::shared_ptr<pugi::xml_document> m_doc;
};

// A handle on one element of a document. Several handles may share one
// document (FindChildByTag and GetSelf hand out new ones); the document lives
// as long as any handle on it. Names are taken literally, prefixes included:
// no namespace processing takes place.
class XmlNode {
public:
    // The root element of a new, empty document.
    XmlNode();

    // A handle that stands on no element (FindChildByTag found nothing).
    bool isNull() const { return !m_node; }

    void SetRootName(const QString& tag);
    // Adds an attribute after the existing ones; an attribute of the same name gets the new value in its place.
    void AddAttr(const QString& name, const QString& value);

    // Tags joined by "|" below this element: at each level the first child with
    // that tag is taken, or one is appended; the last one's text is replaced.
    // False (and nothing written) for an empty tag in the path.
    bool SetTextAtPath(const QString& path, const QString& text);
    // The same with a text that is already UTF-8 (spares converting large texts).
    bool setUtf8TextAtPath(const QString& path, QByteArrayView utf8Text);
    // Walks like SetTextAtPath (creating missing levels when autoCreate is 1) and sets an attribute.
    bool SetAttrAtPath(const QString& path, int autoCreate, const QString& name, const QString& value);

    // Values that "[j]" and "[k]" stand for in SetTextAtIndexedPath.
    void SetIndexJ(int n) { m_j = n; }
    void SetIndexK(int n) { m_k = n; }
    // Like SetTextAtPath, but a level may read "tag[j]", "tag[k]" or "tag[3]":
    // the n-th child with that tag, counted from 0. When there are not that many,
    // one new child with the tag is appended and taken (autoCreate 1) or
    // nothing is written (autoCreate 0).
    bool SetTextAtIndexedPath(const QString& path, int autoCreate, const QString& text);
    bool setUtf8TextAtIndexedPath(const QString& path, int autoCreate, QByteArrayView utf8Text);

    // The whole document, compact, with an XML declaration.
    QString ToXmlString() const;
    // The same text as UTF-8 bytes.
    QByteArray toXmlBytes() const;
    // Replaces this handle's document with the parsed text and puts the handle
    // on its root. No DTD is processed and no entity but the predefined and
    // numeric ones is expanded. On malformed text (or not exactly one root
    // element) false, and the handle is on the root of a new empty document.
    bool ParseXmlString(const QString& text);
    // The same for raw bytes (a file's contents) whose encoding is taken from a
    // byte order mark or the declaration, else UTF-8.
    bool parseXmlBytes(const QByteArray& bytes);
    // Saves the document indented, one element per line, lines ending in CR LF, UTF-8.
    bool WriteXmlFile(const QString& path) const;

    // The tag, prefix included.
    QString NodeName() const;
    // The element's own text (its text children, not those of its child elements).
    QString NodeText() const;
    // The same as NodeText.
    QString content() const { return NodeText(); }

    // Walks the document's elements in document order, the root included: the
    // first step of a fresh state puts the handle on the root. Returns 1 while
    // it stands on an element; after the last one it returns 0, puts the handle
    // back on the root and leaves the state ready for a new walk.
    int StepTraversal(TraversalState& state);

    // A new handle on the first child element with that tag (a null handle when there is none).
    XmlNode FindChildByTag(const QString& tag) const;
    // A new handle on the same element.
    XmlNode GetSelf() const { return *this; }
    // Moves this handle to the first element with that tag at or after `after`
    // in document order. False, with the handle left where it was, when there
    // is none or `after` is not on this handle's document.
    bool SearchForTag2(const XmlNode& after, const QString& tag);

private:
    XmlNode(std::shared_ptr<pugi::xml_document> doc, pugi::xml_node node);
    pugi::xml_node walkPath(const QString& path, int autoCreate, bool indexed) const;
    bool parse(const QByteArray& bytes, pugi::xml_encoding encoding);

    std::shared_ptr<pugi::xml_document> m_doc;
    pugi::xml_node m_node;
    int m_j = 0;
    int m_k = 0;
};
