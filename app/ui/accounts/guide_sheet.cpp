/*
 * Loads guide texts and holds the state behind the QML items that show them. One object turns a
 * platform id and asset into header facts and text, another splits text into sections and tracks
 * the open panels, and a third turns Markdown into blocks and acts on tapped links. Setters return
 * early on an unchanged value; otherwise the derived state is computed again and then announced by
 * signals.
 */
#include "guide_sheet.h"

#include "adapters/adapter_registry.h"
#include "guide_links.h"
#include "guide_parsing.h"
#include "state/accounts/account_operations.h"
#include "state/accounts/guide_assets.h"

#include <QHash>

namespace pelmora {

std::optional<QString> loadGuideAsset(const QString& file)
{
    // Keeps the text after the device's words were picked, so later calls skip both steps. A
    // failed read is not stored and is tried again on the next call.
    static QHash<QString, QString> cache;
    const auto cached = cache.constFind(file);
    if (cached != cache.constEnd())
        return *cached;
    const std::optional<QString> bundled = bundledGuideText(file);
    if (!bundled)
        return std::nullopt;
    const QString text = guideForDevice(*bundled, currentHandoffDevice());
    cache.insert(file, text);
    return text;
}

GuideSheetFacts guideSheetFacts(const QString& platformId, const QString& asset, const AdapterRegistry* registry)
{
    // Without a registry there is no descriptor, and the guide is then treated like one for an
    // unknown id.
    const std::optional<PlatformDescriptor> descriptor = registry ? registry->descriptor(platformId) : std::nullopt;
    GuideSheetFacts facts;
    facts.name = descriptor && !descriptor->name.isEmpty() ? descriptor->name : platformId;
    // A given asset wins over the id; otherwise id "sync" gives "sync.md".
    facts.file = asset.isEmpty() ? platformId + QStringLiteral(".md") : asset;
    // Needs both an id known to the registry and no asset. In other cases bodyTitle stays unset.
    facts.networkGuide = asset.isEmpty() && descriptor.has_value();
    if (facts.networkGuide) {
        facts.headerTitle = facts.name + QStringLiteral(" setup guide");
        facts.bodyTitle = facts.headerTitle;
        facts.fallback = QStringLiteral("The setup guide for %1 is in docs/platforms/%2 in the PELMORA repository.")
                             .arg(facts.name, facts.file);
    } else {
        facts.headerTitle = QStringLiteral("Guide");
        facts.fallback
            = QStringLiteral("This guide is %1 in the docs folder of the PELMORA repository.").arg(facts.file);
    }
    return facts;
}

// ---- GuideSheetState ----

GuideSheetState::GuideSheetState(QObject* parent)
    : QObject(parent)
{ }

void GuideSheetState::setOperations(AccountOperations* operations)
{
    if (operations == m_operations)
        return;
    m_operations = operations;
    Q_EMIT operationsChanged();
    refresh();
}

void GuideSheetState::setPlatformId(const QString& id)
{
    if (m_platformId == id)
        return;
    m_platformId = id;
    refresh();
}

void GuideSheetState::setAsset(const QString& asset)
{
    if (m_asset == asset)
        return;
    m_asset = asset;
    refresh();
}

void GuideSheetState::refresh()
{
    // The local shared pointer keeps the registry alive while guideSheetFacts uses the raw one.
    const std::shared_ptr<AdapterRegistry> registry = m_operations ? m_operations->registry() : nullptr;
    // The facts come first because they hold the file name to load.
    m_facts = guideSheetFacts(m_platformId, m_asset, registry.get());
    // With an empty platform id nothing is loaded, even when an asset is set.
    m_markdown = m_platformId.isEmpty() ? QString() : loadGuideAsset(m_facts.file).value_or(QString());
    // Text of blanks alone counts as empty, because fallback() gives its sentence only when the
    // text is empty.
    if (m_markdown.trimmed().isEmpty())
        m_markdown.clear();
    // One signal serves all derived properties, so it is sent after both facts and text are in
    // place.
    Q_EMIT changed();
}

// ---- GuideSectionModel ----

QVariant GuideSectionModel::data(const QModelIndex& index, int role) const
{
    // Other roles and invalid indexes go to the base class; the code below needs a row that
    // exists.
    if (role != firstExtraRole() || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return KeyedRows::data(index, role);
    const int row = index.row();
    // For rows open, open, closed, closed this is true for the third alone.
    return !rows().at(row).section.open && (row == 0 || rows().at(row - 1).section.open);
}

QHash<int, QByteArray> GuideSectionModel::roleNames() const
{
    QHash<int, QByteArray> names = KeyedRows::roleNames();
    names.insert(firstExtraRole(), "firstPanel");
    return names;
}

bool GuideSectionModel::sameRow(const GuideSectionRow& a, const GuideSectionRow& b) const
{
    // Title, Markdown, open and first all follow from these three fields, so comparing them covers
    // what a row exposes to QML.
    return a.index == b.index && a.section == b.section && a.expanded == b.expanded;
}

// ---- GuideBodyState ----

GuideBodyState::GuideBodyState(QObject* parent)
    : QObject(parent)
    , m_model(std::make_unique<GuideSectionModel>())
{ }

void GuideBodyState::setMarkdown(const QString& markdown)
{
    if (m_markdown == markdown)
        return;
    m_markdown = markdown;
    parse();
}

void GuideBodyState::setTitle(const QString& title)
{
    if (m_title == title)
        return;
    m_title = title;
    parse();
}

void GuideBodyState::parse()
{
    // Read before the set is cleared below, as it would otherwise be false every time.
    const bool hadOpenPanels = !m_expanded.isEmpty();
    // An empty title is passed as none, which makes guideBodySections keep a first-level title
    // line in the text.
    m_sections = guideBodySections(m_markdown, m_title.isEmpty() ? std::nullopt : std::optional<QString>(m_title));
    m_expanded.clear();
    // The number is part of each row's key, so rows of a new text do not share keys with the old
    // ones: section 0 goes from "1:0" to "2:0".
    ++m_generation;
    // The model is filled before the signals, so their handlers find the new rows.
    publish();
    Q_EMIT markdownChanged();
    if (hadOpenPanels)
        Q_EMIT expandedChanged();
}

void GuideBodyState::publish()
{
    QList<GuideSectionRow> rows;
    for (int i = 0; i < m_sections.size(); ++i) {
        // Toggling a panel leaves its key as it was and changes only the expanded flag.
        rows.append(GuideSectionRow {
            i, QString::number(m_generation) + u':' + QString::number(i), m_sections[i], m_expanded.contains(i) });
    }
    m_model->setRows(rows);
}

bool GuideBodyState::hasPanels() const
{
    return std::any_of(m_sections.cbegin(), m_sections.cend(), [](const GuideSection& s) { return !s.open; });
}

bool GuideBodyState::allExpanded() const
{
    // Gives true when there are no panels at all, which is why toggleAllLabel also asks hasPanels.
    for (int i = 0; i < m_sections.size(); ++i) {
        if (!m_sections[i].open && !m_expanded.contains(i))
            return false;
    }
    return true;
}

QString GuideBodyState::toggleAllLabel() const
{
    return allExpanded() && hasPanels() ? QStringLiteral("Hide all details") : QStringLiteral("Show all details");
}

void GuideBodyState::toggle(int index)
{
    // Open sections are refused, so the set of expanded indexes holds panels only.
    if (index < 0 || index >= m_sections.size() || m_sections[index].open)
        return;
    // remove() returns true when the index was in the set, which closes the panel; otherwise the
    // panel is opened.
    if (!m_expanded.remove(index))
        m_expanded.insert(index);
    publish();
    Q_EMIT expandedChanged();
}

void GuideBodyState::toggleAll()
{
    // With only some panels open, the rest are opened too; the next call then closes them all.
    if (allExpanded()) {
        m_expanded.clear();
    } else {
        for (int i = 0; i < m_sections.size(); ++i) {
            if (!m_sections[i].open)
                m_expanded.insert(i);
        }
    }
    publish();
    Q_EMIT expandedChanged();
}

int GuideBodyState::reveal(const QString& anchor)
{
    const int index = guideSectionOfAnchor(m_sections, anchor);
    if (index < 0)
        return -1;
    if (!m_sections[index].open && !m_expanded.contains(index)) {
        m_expanded.insert(index);
        publish();
        Q_EMIT expandedChanged();
    }
    // Sent after the panel is published as expanded, and also when it was open already, so a
    // repeated tap on the same link is still reported.
    Q_EMIT revealed(index);
    return index;
}

// ---- MarkdownView ----

MarkdownView::MarkdownView(QQuickItem* parent)
    : QQuickItem(parent)
{ }

void MarkdownView::setMarkdown(const QString& markdown)
{
    if (m_markdown == markdown)
        return;
    m_markdown = markdown;
    Q_EMIT markdownChanged();
    rebuild();
}

void MarkdownView::setCodeFamily(const QString& family)
{
    if (m_style.codeFamily == family)
        return;
    m_style.codeFamily = family;
    Q_EMIT styleChanged();
    rebuild();
}

void MarkdownView::setCodeColor(const QColor& color)
{
    // Colours are kept as "#rrggbb" text and compared in that form. Alpha is dropped, so two
    // colours that differ only in alpha count as equal here and in the setters below.
    if (m_style.codeColor == color.name(QColor::HexRgb))
        return;
    m_style.codeColor = color.name(QColor::HexRgb);
    Q_EMIT styleChanged();
    rebuild();
}

void MarkdownView::setCodeBackground(const QColor& color)
{
    if (m_style.codeBackground == color.name(QColor::HexRgb))
        return;
    m_style.codeBackground = color.name(QColor::HexRgb);
    Q_EMIT styleChanged();
    rebuild();
}

void MarkdownView::setLinkColor(const QColor& color)
{
    if (m_style.linkColor == color.name(QColor::HexRgb))
        return;
    m_style.linkColor = color.name(QColor::HexRgb);
    Q_EMIT styleChanged();
    rebuild();
}

void MarkdownView::setCodePixelSize(qreal size)
{
    // Compares with a relative tolerance, so rounding noise in a size does not cause a rebuild.
    if (qFuzzyCompare(m_style.codePixelSize, size))
        return;
    m_style.codePixelSize = size;
    Q_EMIT styleChanged();
    rebuild();
}

void MarkdownView::componentComplete()
{
    // The base call marks the item as complete; before it, rebuild() would return without
    // building.
    QQuickItem::componentComplete();
    rebuild();
}

// Runs once on completion and then again for each changed property, replacing the whole block list
// each time.
void MarkdownView::rebuild()
{
    // The style's bindings all arrive while the view is made; it is built once they are in.
    if (!isComponentComplete())
        return;
    QVariantList blocks;
    for (const MarkdownBlock& block : markdownBlocks(m_markdown, m_style))
        blocks.append(markdownBlockMap(block));
    m_blocks = blocks;
    Q_EMIT blocksChanged();
}

QString MarkdownView::activateLink(const QString& link, bool handlesAnchors) const
{
    const MarkdownLinkTap tap = markdownLinkTap(link, handlesAnchors);
    switch (tap.kind) {
    case MarkdownLinkTap::Kind::anchor:
        // Only an anchor is handed back to the caller; guides and addresses are dealt with here
        // and end in the empty string below.
        return tap.anchor;
    case MarkdownLinkTap::Kind::guide:
        Guides::instance()->show(tap.platformId, {}, tap.anchor);
        break;
    case MarkdownLinkTap::Kind::address:
        openMarkdownLink(link);
        break;
    case MarkdownLinkTap::Kind::nothing:
        break;
    }
    return {};
}

QString GuideSectionRow::markdown() const
{
    // An open section gets its heading line back in front of the body, as in "## Steps", a blank
    // line and the text. A closed panel and the introduction give the body alone.
    return (!section.open || section.heading.isEmpty())
        ? section.body
        : QString(section.heading + QStringLiteral("\n\n") + section.body);
}

} // namespace pelmora

#include "moc_guide_sheet.cpp"
