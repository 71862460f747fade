#pragma once

#include "state/font_picker.h"
#include "util/delay.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

Q_MOC_INCLUDE("state/settings_notifier.h")
Q_MOC_INCLUDE("state/fonts/font_library.h")

namespace pelmora {

class Completion;
class FontDownloadsNotifier;
class FontLibrary;
class SettingsNotifier;

/// A choice as QML hands it around: {font: the built-in font's name, customFont: the custom font's map,
/// absent when none}.
QVariantMap fontChoiceMap(const FontChoice& choice);
/// The choice of such a map; none when its font is not a built-in font's name or its custom font is not
/// a font reference.
std::optional<FontChoice> fontChoiceFromMap(const QVariantMap& map);

/// How long a catalog row waits, while the list is still, before it asks for its preview font.
inline constexpr std::chrono::milliseconds kFontPreviewArming { 300 };

/// The font picker sheet's state for QML: the rows of its list, the search, find-more, the catalog status
/// row and its filters, the import, and the download prompts (the sheet shows the dialogs it is asked for
/// and answers them). Each wait checks that the sheet is still open: a sheet closed meanwhile is given no
/// result and shows no toast.
class FontPickerSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool importing READ importing NOTIFY changed)
    /// The last word the sheet had for the person while open (an import refused, weights added), shown in
    /// the sheet itself: a window's toasts sit under an open sheet.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(bool showFindMore READ showFindMore NOTIFY changed)
    Q_PROPERTY(QString findMoreLabel READ findMoreLabel NOTIFY changed)
    /// One map per row: kind, name, subtitle, selected, id, busy, family (the family to draw the name in).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString noMatchText READ noMatchText NOTIFY changed)
    Q_PROPERTY(bool loadingCatalog READ loadingCatalog NOTIFY changed)
    Q_PROPERTY(QString catalogProblem READ catalogProblem NOTIFY changed)
    Q_PROPERTY(bool catalogLoaded READ catalogLoaded NOTIFY changed)
    Q_PROPERTY(bool noCatalogMatches READ noCatalogMatches NOTIFY changed)
    Q_PROPERTY(QString categoryLabel READ categoryLabel NOTIFY changed)
    Q_PROPERTY(QString scriptLabel READ scriptLabel NOTIFY changed)
    Q_PROPERTY(QStringList categoryLabels READ categoryLabels CONSTANT)
    Q_PROPERTY(QStringList scriptLabels READ scriptLabels CONSTANT)
    /// The import dialog's file types: font files first, then every file.
    Q_PROPERTY(QStringList importFilters READ importFilters CONSTANT)
    /// True from the start to the end of a scroll of the list.
    Q_PROPERTY(bool scrolling READ scrolling WRITE setScrolling NOTIFY scrollingChanged)

public:
    using QObject::QObject;
    ~FontPickerSheetModel() override;

    /// Opens the picker over the fonts and settings of the workspace, with the choice in force.
    void open(FontLibrary* fonts, SettingsNotifier* settings, FontChoice current,
        QString title = QStringLiteral("Caption font"));
    /// Opens the picker over the workspace's fonts, with the choice in force (`fontChoiceMap`) and the
    /// network whose look "Each network's own" follows.
    Q_INVOKABLE void openFrom(pelmora::FontLibrary* fonts, pelmora::SettingsNotifier* settings,
        const QVariantMap& current, const QString& networkId, const QString& title);
    /// The choice made as its map, once `chosen` was emitted; empty otherwise.
    Q_INVOKABLE QVariantMap chosenMap() const;
    /// The sheet's width and height on a window of that size.
    Q_INVOKABLE QSizeF sheetSize(bool compact, double windowWidth, double windowHeight) const;
    void setNetworkId(QString networkId) { m_networkId = std::move(networkId); }
    /// The waits of the preview arming; the components' delay unless given.
    void setDelay(Delay delay) { m_delay = std::move(delay); }
    bool scrolling() const { return m_scrolling; }
    void setScrolling(bool scrolling);
    /// A catalog row of the family `id` was made or removed: a row shown for 300 ms while the list is
    /// still asks for its preview font, once; a row removed before never does.
    Q_INVOKABLE void rowShown(const QString& id);
    Q_INVOKABLE void rowGone(const QString& id);
    /// The choice made, once `chosen` was emitted.
    const std::optional<FontChoice>& result() const { return m_result; }
    bool isOpen() const { return m_open; }

    QString title() const { return m_title; }
    QString intro() const { return fontPickerIntro(mode()); }
    QString search() const { return m_search; }
    void setSearch(const QString& search);
    bool importing() const { return m_importing; }
    QString notice() const { return m_notice; }
    bool showFindMore() const { return fontDownloadsPossible(mode()); }
    QString findMoreLabel() const { return fontPickerFindMoreLabel(m_findMore); }
    QVariantList rows() const;
    QString noMatchText() const { return fontPickerNoMatchText(m_search); }
    bool loadingCatalog() const;
    QString catalogProblem() const;
    bool catalogLoaded() const;
    bool noCatalogMatches() const;
    QString categoryLabel() const { return fontFilterLabel(fontCategoryFilters(), m_category); }
    QString scriptLabel() const { return fontFilterLabel(fontScriptFilters(), m_script); }
    static QStringList categoryLabels();
    static QStringList scriptLabels();
    static QStringList importFilters();

    /// A tap on the row at `index`.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE void pressFindMore();
    /// The filter item at `index` of its menu (0: any).
    Q_INVOKABLE void chooseCategory(int index);
    Q_INVOKABLE void chooseScript(int index);
    Q_INVOKABLE void retryCatalog();
    Q_INVOKABLE void stopDownload(const QString& id);
    /// The file the person picked to import.
    Q_INVOKABLE void importFile(const QUrl& file);
    Q_INVOKABLE void answerConsent(bool allow);
    Q_INVOKABLE void answerLarge(bool download);
    /// The downloaded font's menu: "Remove from this device" (at once), "Licence", "Add more weights…".
    Q_INVOKABLE void removeDownloaded(const QString& id);
    Q_INVOKABLE void showLicence(const QString& id);
    Q_INVOKABLE void addWeights(const QString& id);
    /// The weights ticked in the weights dialog; none when it was cancelled.
    Q_INVOKABLE void answerWeights(const QVariantList& weights);
    /// "Cancel" or a dismissal: the sheet closes with nothing.
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();
    void scrollingChanged();
    /// The sheet closes with `result`.
    void chosen();
    void closed();
    /// icon: "information", "check" or "error".
    void toastRequested(const QString& text, const QString& icon);
    void consentAsked(const QString& text);
    void largeDownloadAsked(const QString& title, const QString& text);
    void licenceShown(const QString& title, const QString& text);
    /// The weights dialog: its title and the weights offered, none ticked.
    void weightsAsked(const QString& title, const QVariantList& weights);

private:
    FontDownloadMode mode() const;
    FontPickerInputs inputs() const;
    QList<FontPickerEntry> entries() const { return fontPickerEntries(inputs()); }
    FontPrompts prompts();
    /// Asks the sheet's question and waits for `answerConsent` or `answerLarge`; false once closed.
    QCoro::Task<bool> waitForAnswer(std::function<void()> question);
    void reload();
    void finish(FontChoice choice);
    void download(QString id);
    void toast(const QString& text, FontToastIcon icon);
    std::optional<DownloadedFont> downloadedOf(const QString& id) const;
    std::optional<FontCatalogEntry> catalogEntryOf(const QString& id) const;
    struct Arming {
        int rows = 0;
        std::shared_ptr<bool> live = std::make_shared<bool>(true);
    };
    static QCoro::Task<void> armPreview(
        QPointer<FontPickerSheetModel> sheet, QString id, std::shared_ptr<bool> live, Delay delay);

    QPointer<FontLibrary> m_fonts;
    QPointer<FontDownloadsNotifier> m_downloads;
    QPointer<SettingsNotifier> m_settings;
    QString m_dataDir;
    QString m_networkId;
    Delay m_delay;
    bool m_scrolling = false;
    QMap<QString, Arming> m_arming;
    FontChoice m_current;
    QString m_title = QStringLiteral("Caption font");
    QString m_search;
    bool m_open = false;
    QString m_notice;
    bool m_importing = false;
    bool m_findMore = false;
    std::optional<QString> m_category;
    std::optional<QString> m_script;
    QList<ImportedFont> m_imported;
    InstalledFontCatalog m_installed;
    QList<DownloadedFont> m_downloaded;
    std::optional<bool> m_currentReady;
    std::optional<FontChoice> m_result;
    int m_revisionListener = -1;
    /// The dialog waiting for its answer, and the answer.
    std::shared_ptr<Completion> m_answered;
    bool m_answer = false;
    QList<int> m_chosenWeights;
};

} // namespace pelmora
