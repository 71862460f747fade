#pragma once

#include "guide_parsing.h"
#include "markdown_blocks.h"
#include "state/accounts/account_operations.h"
#include "state/keyed_list_model.h"
#include "ui/shell/guides.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/accounts/account_operations.h")

namespace pelmora {

class AccountOperations;
class AdapterRegistry;

/// The text of "assets/docs/<file>" from the application's resources, read once and kept; none when the
/// file is missing, unreadable or its name is not a plain file name.
std::optional<QString> loadGuideAsset(const QString& file);

/// What a guide sheet shows above its body, from its platform id and asset.
struct GuideSheetFacts {
    QString name;
    QString file;
    bool networkGuide = false;
    /// "<name> setup guide" or "Guide".
    QString headerTitle;
    /// The body's title: set for a network guide only.
    std::optional<QString> bodyTitle;
    /// The sentence shown when the guide cannot be read or is empty.
    QString fallback;

    friend bool operator==(const GuideSheetFacts&, const GuideSheetFacts&) = default;
};

GuideSheetFacts guideSheetFacts(const QString& platformId, const QString& asset, const AdapterRegistry* registry);

/// The facts and text of one guide sheet.
class GuideSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The workspace's account operations, whose registry names the networks.
    Q_PROPERTY(
        pelmora::AccountOperations* operations READ operations WRITE setOperations NOTIFY operationsChanged REQUIRED)
    Q_PROPERTY(QString platformId READ platformId WRITE setPlatformId NOTIFY changed)
    Q_PROPERTY(QString asset READ asset WRITE setAsset NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool networkGuide READ networkGuide NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle NOTIFY changed)
    Q_PROPERTY(QString bodyTitle READ bodyTitle NOTIFY changed)
    Q_PROPERTY(QString markdown READ markdown NOTIFY changed)
    Q_PROPERTY(QString fallback READ fallback NOTIFY changed)

public:
    /// Reads no registry until its account operations are set.
    explicit GuideSheetState(QObject* parent = nullptr);

    AccountOperations* operations() const { return m_operations; }
    void setOperations(AccountOperations* operations);

    QString platformId() const { return m_platformId; }
    void setPlatformId(const QString& id);
    QString asset() const { return m_asset; }
    void setAsset(const QString& asset);
    QString name() const { return m_facts.name; }
    bool networkGuide() const { return m_facts.networkGuide; }
    QString headerTitle() const { return m_facts.headerTitle; }
    QString bodyTitle() const { return m_facts.bodyTitle.value_or(QString()); }
    /// The guide's text; empty when it could not be read (then the fallback sentence shows).
    QString markdown() const { return m_markdown; }
    QString fallback() const { return m_markdown.isEmpty() ? m_facts.fallback : QString(); }

Q_SIGNALS:
    void operationsChanged();
    void changed();

private:
    void refresh();

    QPointer<AccountOperations> m_operations;
    QString m_platformId;
    QString m_asset;
    GuideSheetFacts m_facts;
    QString m_markdown;
};

/// A section of a guide body as the body lays it out.
struct GuideSectionRow {
    Q_GADGET
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString markdown READ markdown CONSTANT)
    Q_PROPERTY(bool open READ open CONSTANT)
    Q_PROPERTY(bool expanded MEMBER expanded CONSTANT)
    Q_PROPERTY(int sectionIndex MEMBER index CONSTANT)
    Q_PROPERTY(bool first READ first CONSTANT)

public:
    int index = 0;
    QString key;
    GuideSection section;
    bool expanded = false;

    QString title() const { return section.title.value_or(QString()); }
    QString markdown() const;
    bool open() const { return section.open; }
    bool first() const { return index == 0; }
};

class GuideSectionModel : public KeyedRows<GuideSectionRow> {
    Q_OBJECT
    QML_ANONYMOUS

public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

    /// The row's roles and "firstPanel", a closed section right after an open one (or first), which
    /// depends on the row before.
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    QString keyOf(const GuideSectionRow& row) const override { return row.key; }
    bool sameRow(const GuideSectionRow& a, const GuideSectionRow& b) const override;
};

/// One loaded guide: its sections, which panels are open, and revealing a section by anchor.
class GuideBodyState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString markdown READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    /// The sheet's title of a network guide; empty for a topic guide.
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY markdownChanged)
    Q_PROPERTY(QAbstractItemModel* sections READ sections CONSTANT)
    Q_PROPERTY(bool hasPanels READ hasPanels NOTIFY markdownChanged)
    Q_PROPERTY(bool allExpanded READ allExpanded NOTIFY expandedChanged)
    Q_PROPERTY(QString toggleAllLabel READ toggleAllLabel NOTIFY expandedChanged)

public:
    explicit GuideBodyState(QObject* parent = nullptr);

    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString& markdown);
    QString title() const { return m_title; }
    void setTitle(const QString& title);
    QAbstractItemModel* sections() const { return m_model.get(); }
    const QList<GuideSection>& parsedSections() const { return m_sections; }
    const QSet<int>& expanded() const { return m_expanded; }
    bool hasPanels() const;
    bool allExpanded() const;
    QString toggleAllLabel() const;

    /// Opens or closes one panel.
    Q_INVOKABLE void toggle(int index);
    /// Closes every panel when all are open, else opens them all.
    Q_INVOKABLE void toggleAll();
    /// The section that holds the anchor, opened when it is a closed panel; -1 when none holds it. The view
    /// scrolls to revealed().
    Q_INVOKABLE int reveal(const QString& anchor);

Q_SIGNALS:
    void markdownChanged();
    void expandedChanged();
    void revealed(int index);

private:
    void parse();
    void publish();

    QString m_markdown;
    QString m_title;
    QList<GuideSection> m_sections;
    QSet<int> m_expanded;
    int m_generation = 0;
    std::unique_ptr<GuideSectionModel> m_model;
};

/// The blocks behind a Markdown view; the view in QML lays them out. Shadows the item's "data" with the
/// Markdown text, so children go to "children".
class MarkdownView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_CLASSINFO("DefaultProperty", "children")
    Q_PROPERTY(QString data READ markdown WRITE setMarkdown NOTIFY markdownChanged)
    Q_PROPERTY(QVariantList blocks READ blocks NOTIFY blocksChanged)
    Q_PROPERTY(QString codeFamily READ codeFamily WRITE setCodeFamily NOTIFY styleChanged)
    Q_PROPERTY(QColor codeColor READ codeColor WRITE setCodeColor NOTIFY styleChanged)
    Q_PROPERTY(QColor codeBackground READ codeBackground WRITE setCodeBackground NOTIFY styleChanged)
    Q_PROPERTY(qreal codePixelSize READ codePixelSize WRITE setCodePixelSize NOTIFY styleChanged)
    Q_PROPERTY(QColor linkColor READ linkColor WRITE setLinkColor NOTIFY styleChanged)

public:
    explicit MarkdownView(QQuickItem* parent = nullptr);

    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString& markdown);
    QVariantList blocks() const { return m_blocks; }
    QString codeFamily() const { return m_style.codeFamily; }
    void setCodeFamily(const QString& family);
    QColor codeColor() const { return QColor(m_style.codeColor); }
    void setCodeColor(const QColor& color);
    QColor codeBackground() const { return QColor(m_style.codeBackground); }
    void setCodeBackground(const QColor& color);
    qreal codePixelSize() const { return m_style.codePixelSize; }
    void setCodePixelSize(qreal size);
    QColor linkColor() const { return QColor(m_style.linkColor); }
    void setLinkColor(const QColor& color);

    /// Acts on a tapped link: opens a guide or an address, or returns the anchor for the view's handler
    /// (empty when there is nothing for it to do).
    Q_INVOKABLE QString activateLink(const QString& link, bool handlesAnchors) const;

Q_SIGNALS:
    void markdownChanged();
    void blocksChanged();
    void styleChanged();

protected:
    void componentComplete() override;

private:
    void rebuild();

    QString m_markdown;
    MarkdownInlineStyle m_style;
    QVariantList m_blocks;
};

} // namespace pelmora
