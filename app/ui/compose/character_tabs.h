#pragma once

#include "characters/kaomoji.h"

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

class SettingsNotifier;
class ComposerPreviewsNotifier;
class CharacterCatalog;

/// The single code points of the texts that need a glyph of their own: combining marks, variation
/// selectors, the zero-width joiner, Thai vowel and tone marks, spaces and controls are drawn on or between
/// other characters and are left out. Each once, in order of first appearance.
QStringList drawnParts(const QStringList& texts);
/// At most 40 grapheme clusters; a longer text is cut and "…" added.
QString cutToCharacters(const QString& text);

/// The glyph checks one tab has asked for: each text is sent to the device check at most once per tab,
/// and the answers, remembered for the run, are read back. `answered` is emitted when a check ends.
class GlyphChecks : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    /// The answer for a text; false while there is none.
    static bool drawn(const QString& text);
    /// Every drawn part of the text is drawn (true for a text without any).
    static bool drawsAll(const QString& text);
    /// Every text has an answer.
    static bool checked(const QStringList& texts);
    /// Sends the texts that have no answer yet and were not sent before, drawn in `style`.
    void ensureChecked(const QStringList& texts, const QFont& style);
    /// The texts sent so far.
    const QSet<QString>& requested() const { return m_requested; }

Q_SIGNALS:
    void answered();

private:
    QSet<QString> m_requested;
};

/// Chips, groups and cells for the Symbols and Kaomoji tabs, and the Text styles tab, for QML. Each lives
/// while its tab is shown; the last chosen group of a tab is kept for the run.
class CharacterTabModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// "symbols", "kaomoji" or "textStyles".
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY viewChanged)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY viewChanged)
    /// The composer's previews (Text styles: what each selected network counts); none outside the composer.
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY viewChanged)
    /// The text selected in the target field (Text styles).
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY viewChanged)
    /// The text typed into the tab's own field (Text styles).
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY viewChanged)
    Q_PROPERTY(QString group READ group NOTIFY viewChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY viewChanged)
    Q_PROPERTY(bool answered READ answered NOTIFY viewChanged)
    /// {key, label, icon, selected}
    Q_PROPERTY(QVariantList chips READ chips NOTIFY viewChanged)
    /// {key, label, separatorAbove} for the "All groups" menu.
    Q_PROPERTY(QVariantList menu READ menu NOTIFY viewChanged)
    /// {title, items: [{text, name, label, drawn, favourite}]}; one untitled section outside blocks.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY viewChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY viewChanged)
    Q_PROPERTY(QString note READ note NOTIFY viewChanged)
    Q_PROPERTY(bool building READ building NOTIFY viewChanged)
    Q_PROPERTY(QString preview READ preview NOTIFY viewChanged)
    /// {title, part, chips: [{index, label, selected}]} for arms, face, eyes and mouth.
    Q_PROPERTY(QVariantList builderParts READ builderParts NOTIFY viewChanged)
    /// {label, preview, faint} for Text styles.
    Q_PROPERTY(QVariantList styles READ styles NOTIFY viewChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY viewChanged)
    Q_PROPERTY(QString selectionLabel READ selectionLabel NOTIFY viewChanged)
    /// The details bar: the character under the pointer.
    Q_PROPERTY(QString detailName READ detailName NOTIFY detailChanged)
    Q_PROPERTY(QString detailCodes READ detailCodes NOTIFY detailChanged)
    Q_PROPERTY(QString detailText READ detailText NOTIFY detailChanged)
    Q_PROPERTY(bool detailFavourite READ detailFavourite NOTIFY detailChanged)
    Q_PROPERTY(bool catalogLoaded READ catalogLoaded NOTIFY viewChanged)

public:
    explicit CharacterTabModel(QObject* parent = nullptr);

    QString kind() const { return m_kind; }
    void setKind(const QString& kind);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    ComposerPreviewsNotifier* previews() const;
    void setPreviews(ComposerPreviewsNotifier* previews);
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QString selection() const { return m_selection; }
    void setSelection(const QString& selection);
    QString input() const { return m_input; }
    void setInput(const QString& input);
    QString group() const;
    bool searching() const { return !m_query.trimmed().isEmpty(); }
    bool answered() const { return m_answered; }
    QVariantList chips() const;
    QVariantList menu() const;
    QVariantList sections() const { return m_sections; }
    QString emptyText() const { return m_emptyText; }
    QString note() const { return m_note; }
    bool building() const
    {
        return m_kind == QLatin1String("kaomoji") && !searching() && group() == QLatin1String("build");
    }
    QString preview() const;
    QVariantList builderParts() const;
    QVariantList styles() const { return m_styles; }
    bool hasText() const;
    QString selectionLabel() const;
    QString detailName() const { return m_detailName; }
    QString detailCodes() const { return m_detailCodes; }
    QString detailText() const { return m_detailText; }
    bool detailFavourite() const;
    bool catalogLoaded() const;

    Q_INVOKABLE void chooseGroup(const QString& key);
    Q_INVOKABLE void pickPart(const QString& part, int index);
    Q_INVOKABLE void toggleFavourite(const QString& text);
    Q_INVOKABLE void showDetails(const QString& text);
    /// The styled text for a row of the Text styles tab.
    Q_INVOKABLE QString styled(int row) const;

    /// The groups every tab of the run opens on; for tests.
    static void resetRememberedGroups();

Q_SIGNALS:
    void viewChanged();
    void detailChanged();

private:
    void rebuild();
    void buildSymbols();
    void buildKaomoji();
    void buildStyles();
    QStringList favourites() const;
    QVariantMap cell(const QString& text, const QString& name) const;

    QString m_kind = QStringLiteral("symbols");
    QPointer<SettingsNotifier> m_settings;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QStringList m_recents;
    bool m_recentsRead = false;
    QString m_query;
    QString m_selection;
    QString m_input;
    int m_arms = 1;
    int m_face = 0;
    int m_eyes = 0;
    int m_mouth = 0;
    bool m_answered = false;
    QVariantList m_sections;
    QVariantList m_styles;
    QList<int> m_styleKinds;
    QString m_emptyText;
    QString m_note;
    QString m_detailName;
    QString m_detailCodes;
    QString m_detailText;
    GlyphChecks* m_checks = nullptr;
};

} // namespace pelmora
