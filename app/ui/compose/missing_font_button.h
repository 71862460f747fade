#pragma once

// The button under a font choice that offers to download the catalog font a caption or card wants and this
// device lacks, through the download prompts (consent once, the large-download question, the outcome's
// toast). It shows nothing for a font that is not from the font list, or while downloads are off.

#include "settings/caption_font.h"
#include "settings/setting_enums.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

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

/// The button's text: "Downloading <family>…" while its install runs, else the download label.
QString missingFontButtonLabel(const CaptionFont& font, bool installing);

class MissingFontDownloadModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(pelmora::FontLibrary* fonts READ fonts WRITE setFonts NOTIFY changed)
    Q_PROPERTY(pelmora::SettingsNotifier* settings READ settings WRITE setSettings NOTIFY changed)
    /// The missing font's map; an empty map or one that is no font reference shows nothing.
    Q_PROPERTY(QVariantMap font READ fontMap WRITE setFontMap NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)

public:
    using QObject::QObject;
    ~MissingFontDownloadModel() override;

    FontLibrary* fonts() const;
    void setFonts(FontLibrary* fonts);
    SettingsNotifier* settings() const;
    void setSettings(SettingsNotifier* settings);
    /// The downloads and setting it works with, for a screen that holds them itself.
    void use(FontDownloadsNotifier* downloads, SettingsNotifier* settings);
    QVariantMap fontMap() const { return m_fontMap; }
    void setFontMap(const QVariantMap& font);

    bool shown() const;
    bool busy() const;
    QString label() const;

    /// Starts the download of the font's family through the prompts; nothing while one runs.
    Q_INVOKABLE void press();
    Q_INVOKABLE void answerConsent(bool allow);
    Q_INVOKABLE void answerLarge(bool download);

Q_SIGNALS:
    void changed();
    void consentAsked(const QString& text);
    void largeDownloadAsked(const QString& title, const QString& text);
    /// icon: "check" or "error".
    void toastRequested(const QString& text, const QString& icon);

private:
    FontDownloadsNotifier* downloads() const;
    FontDownloadMode mode() const;
    void follow();
    QCoro::Task<bool> waitForAnswer(std::function<void()> question);

    QPointer<FontLibrary> m_fonts;
    QPointer<FontDownloadsNotifier> m_downloads;
    QPointer<SettingsNotifier> m_settings;
    QVariantMap m_fontMap;
    std::optional<CaptionFont> m_font;
    QList<QMetaObject::Connection> m_watches;
    std::shared_ptr<Completion> m_answered;
    bool m_answer = false;
};

} // namespace pelmora
