#pragma once

// The per-network versions panel: each chosen network's own words side by side, while the networks
// without a version of their own keep following the main post. A version is only the text of that
// account's overrides; the panel changes nothing else.

#include "model/platform_descriptor.h"
#include "settings/app_settings.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews.h"
#include "state/composer/composer_previews_notifier.h"
#include "state/composer/composer_state.h"
#include "state/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// What the preview's account would get from the main post without words of its own: the joined parts
/// of the post resolved for the account with overflow left alone.
QString baseVersionText(const ComposerState& state, const TargetPreview& preview, const AppSettings& settings);

/// How many of the previews' accounts have words of their own.
int versionCount(const ComposerState& state, const QList<TargetPreview>& previews);

/// The closed card's line.
QString versionsClosedLine(int versions);

/// The line under a version that is longer than its network allows; empty when it fits. `danger` tells
/// whether it is said in the danger colour.
QString versionOverLine(const TargetPreview& preview, qint64 count, bool* danger = nullptr);

/// One network's version editor.
struct VersionEditorRow {
    Q_GADGET
    Q_PROPERTY(QString accountId MEMBER accountId CONSTANT)
    Q_PROPERTY(QString networkId MEMBER networkId CONSTANT)
    Q_PROPERTY(QString networkName MEMBER networkName CONSTANT)
    Q_PROPERTY(QString handle MEMBER handle CONSTANT)
    Q_PROPERTY(bool ownVersion MEMBER ownVersion CONSTANT)
    Q_PROPERTY(QString pill MEMBER pill CONSTANT)
    /// The own text when there is one, else the base text: what an unfocused field shows.
    Q_PROPERTY(QString current MEMBER current CONSTANT)
    Q_PROPERTY(int count MEMBER count CONSTANT)
    /// The network's limit; -1 without one.
    Q_PROPERTY(int limit MEMBER limit CONSTANT)
    Q_PROPERTY(QString hint MEMBER hint CONSTANT)
    Q_PROPERTY(QString placeholder MEMBER placeholder CONSTANT)
    Q_PROPERTY(QString tuneTooltip MEMBER tuneTooltip CONSTANT)
    Q_PROPERTY(QString overLine MEMBER overLine CONSTANT)
    Q_PROPERTY(bool overDanger MEMBER overDanger CONSTANT)
    /// [{transform, label, icon}] in order.
    Q_PROPERTY(QVariantList chips MEMBER chips CONSTANT)

public:
    QString accountId;
    QString networkId;
    QString networkName;
    QString handle;
    bool ownVersion = false;
    QString pill;
    QString current;
    int count = 0;
    int limit = -1;
    QString hint;
    QString placeholder;
    QString tuneTooltip;
    QString overLine;
    bool overDanger = false;
    QVariantList chips;
    /// Not shown: what "Back to the main post" and a typed-back text compare with.
    QString base;
    friend bool operator==(const VersionEditorRow&, const VersionEditorRow&) = default;
};

/// The editor of each preview's account, in the previews' order.
QList<VersionEditorRow> versionEditorRows(
    const ComposerState& state, const QList<TargetPreview>& previews, const AppSettings& settings);

/// The version editors keyed by account id, so that a field keeps its cursor while the others change.
class VersionEditorModel : public KeyedRows<VersionEditorRow> {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the versions panel")

public:
    using KeyedRows::KeyedRows;
    void setEditors(const QList<VersionEditorRow>& rows) { setRows(rows); }

protected:
    QString keyOf(const VersionEditorRow& row) const override { return row.accountId; }
    bool sameRow(const VersionEditorRow& a, const VersionEditorRow& b) const override { return a == b; }
};

/// The versions panel for QML: follows the composer and its previews.
class VersionsPanelModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    /// Some account is chosen and the post is not empty.
    Q_PROPERTY(bool shown READ shown NOTIFY panelChanged)
    Q_PROPERTY(bool open READ open NOTIFY panelChanged)
    Q_PROPERTY(int versions READ versions NOTIFY panelChanged)
    Q_PROPERTY(QString closedLine READ closedLine NOTIFY panelChanged)
    /// The question closing asks while there are versions.
    Q_PROPERTY(QString discardText READ discardText NOTIFY panelChanged)
    Q_PROPERTY(pelmora::VersionEditorModel* editors READ editors CONSTANT)

public:
    explicit VersionsPanelModel(QObject* parent = nullptr);

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const { return m_previews; }
    void setPreviews(ComposerPreviewsNotifier* previews);

    bool shown() const { return !m_rows.isEmpty() && m_composer && !m_composer->empty(); }
    bool open() const { return m_composer && m_composer->differentiate(); }
    int versions() const;
    QString closedLine() const { return versionsClosedLine(versions()); }
    QString discardText() const;
    VersionEditorModel* editors() const { return m_editors; }

    Q_INVOKABLE void differentiate();
    /// Closes the panel, discarding every version; the caller asks first while there are some.
    Q_INVOKABLE void close();
    Q_INVOKABLE void resetAll();
    /// The person's words for the account: none when they are the main post's again.
    Q_INVOKABLE void setText(const QString& accountId, const QString& text);
    /// Back to the main post; the base text, which the field then shows.
    Q_INVOKABLE QString resetOne(const QString& accountId);
    /// The text after the chip's transform, stored as the account's version.
    Q_INVOKABLE QString apply(const QString& accountId, int transform, const QString& text);

Q_SIGNALS:
    void sourcesChanged();
    void panelChanged();

private:
    void refresh();
    const TargetPreview* previewOf(const QString& accountId) const;
    const VersionEditorRow* rowOf(const QString& accountId) const;

    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QMetaObject::Connection m_composerWatch;
    QMetaObject::Connection m_previewsWatch;
    QList<VersionEditorRow> m_rows;
    VersionEditorModel* m_editors = nullptr;
};

} // namespace pelmora
