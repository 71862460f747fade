/*
 * Parses XML bytes into a tree that owns its elements by value and searches that tree by name.
 * parseXml keeps the open elements on a stack and moves each into its parent when it ends, so
 * children are complete before their parent. The searches return pointers into the tree, valid
 * only while the root lives and its child vectors are unchanged. Prefixes are ignored except by
 * attributeNamed.
 */
#include "document_xml.h"

#include <QXmlStreamReader>

namespace pelmora {

namespace {

// Each stack entry pairs an element with the index of its next child. A match is recorded before
// its own children are visited, which gives document order; the starting element itself is never a
// match.
void collectDescendants(const XmlElement& element, QStringView localName, std::vector<const XmlElement*>& out)
{
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<std::pair<const XmlElement*, std::size_t>> stack { { &element, 0 } };
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        if (next == node->children.size()) {
            stack.pop_back();
            continue;
        }
        // The index must advance before emplace_back below, which may move the stack's storage and
        // leave node and next dangling. childElement refers into the tree and stays valid.
        const XmlElement& childElement = node->children[next++];
        if (childElement.localName == localName)
            out.push_back(&childElement);
        stack.emplace_back(&childElement, 0);
    }
}

// For "<p>a<b>x</b>c</p>" this gives "acx". It recurses once per level, which xmlNestingLimit
// bounds for a tree from parseXml.
void appendText(const XmlElement& element, QString& out)
{
    // Character data and child elements are kept apart, so the order inside mixed content is text first;
    // the readers ask for the text of leaf runs, where there is no mixing.
    out.append(element.text);
    for (const XmlElement& childElement : element.children)
        appendText(childElement, out);
}

} // namespace

// When an element has both "id" and "r:id", whichever is written first wins; attributeNamed tells
// them apart.
std::optional<QString> XmlElement::attribute(QStringView name) const
{
    for (const XmlAttribute& candidate : attributes) {
        if (candidate.localName == name)
            return candidate.value;
    }
    return std::nullopt;
}

std::optional<QString> XmlElement::attributeNamed(QStringView name) const
{
    for (const XmlAttribute& candidate : attributes) {
        if (candidate.qualifiedName == name)
            return candidate.value;
    }
    return std::nullopt;
}

const XmlElement* XmlElement::child(QStringView name) const
{
    for (const XmlElement& candidate : children) {
        if (candidate.localName == name)
            return &candidate;
    }
    return nullptr;
}

const XmlElement* XmlElement::firstDescendant(QStringView name) const
{
    // The whole subtree is walked even when the first match comes early.
    std::vector<const XmlElement*> found;
    collectDescendants(*this, name, found);
    return found.empty() ? nullptr : found.front();
}

std::vector<const XmlElement*> XmlElement::descendants(QStringView name) const
{
    std::vector<const XmlElement*> found;
    collectDescendants(*this, name, found);
    return found;
}

QString XmlElement::textContent() const
{
    QString out;
    appendText(*this, out);
    return out;
}

XmlElement parseXml(const QByteArray& bytes)
{
    // The text is decoded before the reader sees it, so an encoding named in the XML declaration
    // has no effect on the decoding.
    QXmlStreamReader reader(QString::fromUtf8(bytes));
    // The stack holds the open elements; a finished one moves into its parent.
    std::vector<XmlElement> open;
    std::optional<XmlElement> root;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (root)
                throw XmlSyntaxError { QStringLiteral("Extra content at the end of the document.") };
            // Tested before the push, so 256 elements may be open at once and the next one is
            // refused.
            if (int(open.size()) >= xmlNestingLimit)
                throw XmlSyntaxError { QStringLiteral("Elements are nested more than %1 deep.").arg(xmlNestingLimit) };
            XmlElement element;
            element.qualifiedName = reader.qualifiedName().toString();
            element.localName = reader.name().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                element.attributes.push_back(XmlAttribute {
                    attribute.qualifiedName().toString(), attribute.name().toString(), attribute.value().toString() });
            }
            open.push_back(std::move(element));
        } else if (token == QXmlStreamReader::EndElement) {
            // The reader reports an end only for an element it has started, so the stack is not
            // empty here.
            XmlElement done = std::move(open.back());
            open.pop_back();
            if (open.empty())
                root = std::move(done);
            else
                open.back().children.push_back(std::move(done));
        } else if (token == QXmlStreamReader::Characters && !open.empty()) {
            // Text can arrive in several pieces, split by child elements for example, so it is
            // appended.
            open.back().text.append(reader.text());
        }
    }
    // atEnd() is also true after an error, so leaving the loop does not prove success. This comes
    // before the root test so that the parser's own message is the one reported.
    if (reader.hasError())
        throw XmlSyntaxError { reader.errorString() };
    if (!root)
        throw XmlSyntaxError { QStringLiteral("The document holds no element.") };
    // Without the move the whole tree would be copied out of the optional.
    return std::move(*root);
}

} // namespace pelmora
