#pragma once

#include "settings_sections.h"
#include "state/app_state.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class SettingsNotifier;

/// Registers the settings page with the router.
void registerSettingsScreen();

/// The decisions of the settings page: its sections and rows, which sections are collapsed (a setting of
/// its own), which section is being read, the wide or narrow layout, and every write of a row through the
/// settings holder. The page only lays out what this says and reports taps and scrolls.
class SettingsScreenController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SettingsScreenState)

    Q_PROPERTY(pelmora::AppState* state READ state WRITE setState NOTIFY stateChanged)
    /// The sections in order: title, icon, description and rows (kind, key, title, description, options,
    /// stackOnCompact, from, to, step).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)
    Q_PROPERTY(QStringList titles READ titles NOTIFY sectionsChanged)
    Q_PROPERTY(QStringList collapsed READ collapsed NOTIFY collapsedChanged)
    Q_PROPERTY(bool anyCollapsed READ anyCollapsed NOTIFY collapsedChanged)
    Q_PROPERTY(bool anyExpanded READ anyExpanded NOTIFY collapsedChanged)
    /// Counts every change of the settings, so that a row's binding on `valueOf` reads again.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    /// The section being read; the first until the page says otherwise.
    Q_PROPERTY(QString currentTitle READ currentTitle NOTIFY currentTitleChanged)
    /// The title of a jump in progress, or empty.
    Q_PROPERTY(QString jumpTarget READ jumpTarget NOTIFY currentTitleChanged)
    Q_PROPERTY(bool demo READ demo NOTIFY revisionChanged)

public:
    explicit SettingsScreenController(QObject* parent = nullptr);

    AppState* state() const { return m_state; }
    void setState(AppState* state);

    QVariantList sections() const;
    QStringList titles() const;
    QStringList collapsed() const;
    bool anyCollapsed() const;
    bool anyExpanded() const;
    int revision() const { return m_revision; }
    QString currentTitle() const;
    QString jumpTarget() const { return m_jumpTarget; }
    bool demo() const;

    /// The stored value of a row's setting as the document writes it (a name, a number, a flag).
    Q_INVOKABLE QVariant valueOf(const QString& key) const;
    /// Writes one row's setting; a scale row's value is snapped to its grid first. False when nothing
    /// could be written (no settings, or a key no row shows).
    Q_INVOKABLE bool write(const QString& key, const QVariant& value);
    /// Writes the default of a scale row.
    Q_INVOKABLE bool reset(const QString& key);
    /// The status pill of a row that shows one (the media host's), or empty.
    Q_INVOKABLE QString pillOf(const QString& key) const;
    /// The demo workspace row: swaps the workspace.
    Q_INVOKABLE void setDemo(bool on);
    /// Puts the data folder's path on the clipboard.
    Q_INVOKABLE void copyDataFolder() const;

    Q_INVOKABLE bool isCollapsed(const QString& title) const;
    Q_INVOKABLE void toggle(const QString& title);
    Q_INVOKABLE void collapseAll();
    Q_INVOKABLE void expandAll();
    /// Starts a jump: expands the section when it is collapsed and makes it current and the jump's
    /// target, so that the scrolling of the jump does not move the highlight. The page scrolls, then
    /// calls `endJump`.
    Q_INVOKABLE void jumpTo(const QString& title);
    Q_INVOKABLE void endJump(const QString& title);
    /// Follows the scroll: `tops` holds, per title, the offset at which its section's top reaches the top
    /// of the viewport (null for one not laid out). Nothing while a jump is in progress.
    Q_INVOKABLE void updateCurrent(const QVariantList& tops, double offset, double viewportHeight, double maxOffset);
    Q_INVOKABLE bool isWide(double pageWidth) const { return settingsPageIsWide(pageWidth); }

    /// The section table as built for this state (for tests and the page).
    const QList<SettingsSectionSpec>& sectionSpecs() const { return m_sections; }

Q_SIGNALS:
    void stateChanged();
    void sectionsChanged();
    void collapsedChanged();
    void revisionChanged();
    void currentTitleChanged();

private:
    void rebuild();
    void setCollapsed(const QStringList& titles, bool collapse);
    const SettingRowSpec* rowOf(const QString& key) const;
    SettingsNotifier* notifier() const;

    QPointer<AppState> m_state;
    QList<QMetaObject::Connection> m_watches;
    QList<SettingsSectionSpec> m_sections;
    int m_revision = 0;
    QString m_current;
    QString m_jumpTarget;
};

} // namespace pelmora
