#pragma once

// A small element tree over QXmlStreamReader for the package documents of EPUB books and Word files, which
// the readers search by element and attribute names, with a limit on nesting.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace pelmora {

/// XML that is not well-formed, with the parser's message.
struct XmlSyntaxError {
    QString message;
};

struct XmlAttribute {
    QString qualifiedName;
    QString localName;
    QString value;
};

struct XmlElement {
    QString qualifiedName;
    QString localName;
    std::vector<XmlAttribute> attributes;
    std::vector<XmlElement> children;
    /// The character data directly inside this element, in order.
    QString text;

    /// The value of the first attribute with this local name (any prefix).
    std::optional<QString> attribute(QStringView localName) const;
    /// The value of the attribute written exactly with this name.
    std::optional<QString> attributeNamed(QStringView qualifiedName) const;
    /// The first child element with this local name.
    const XmlElement* child(QStringView localName) const;
    /// The first element below this one (any depth, document order) with this local name.
    const XmlElement* firstDescendant(QStringView localName) const;
    /// Every element below this one with this local name, in document order.
    std::vector<const XmlElement*> descendants(QStringView localName) const;
    /// The text of this element and every element below it.
    QString textContent() const;
};

/// Elements deeper than this are refused as a broken document.
inline constexpr int xmlNestingLimit = 256;

/// Decodes the bytes as UTF-8 (malformed sequences replaced) and parses them. Throws XmlSyntaxError.
XmlElement parseXml(const QByteArray& bytes);

} // namespace pelmora
