/*
 * Decides when a font download can be offered, what the button reads, and how a press runs the
 * download. The parsed font, the downloads notifier and the settings together determine whether it
 * is shown; follow() passes changes in the latter two on through one shared signal. A press starts
 * a coroutine that asks its questions by signal and then suspends on a completion until QML calls
 * back with the answer. One pending completion and one answer flag serve both questions. The
 * coroutine can outlive the model, so it reaches the model through guarded pointers.
 */
#include "ui/compose/missing_font_button.h"

#include "state/font_downloads.h"
#include "state/font_picker.h"
#include "state/fonts/font_library.h"
#include "state/json_variant.h"
#include "state/settings_notifier.h"
#include "util/completion.h"

#include <utility>

namespace pelmora {

QString missingFontButtonLabel(const CaptionFont& font, bool installing)
{
    return installing ? QStringLiteral("Downloading %1…").arg(font.family) : fontDownloadLabel(font);
}

MissingFontDownloadModel::~MissingFontDownloadModel()
{
    // A question still open ends unanswered: nothing more is shown once the button is gone.
    if (const auto answered = std::exchange(m_answered, nullptr))
        answered->complete();
}

FontLibrary* MissingFontDownloadModel::fonts() const
{
    return m_fonts;
}

void MissingFontDownloadModel::setFonts(FontLibrary* fonts)
{
    if (m_fonts == fonts)
        return;
    m_fonts = fonts;
    // The notifier is taken from the library here and kept, so the other methods work with
    // m_downloads and don't ask the library again.
    m_downloads = fonts ? fonts->downloads() : nullptr;
    follow();
}

void MissingFontDownloadModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    follow();
}

void MissingFontDownloadModel::use(FontDownloadsNotifier* downloads, SettingsNotifier* settings)
{
    // Sets the notifier directly and leaves m_fonts as it is; a later setFonts() with a different
    // library replaces it.
    m_downloads = downloads;
    m_settings = settings;
    follow();
}

void MissingFontDownloadModel::setFontMap(const QVariantMap& font)
{
    if (font == m_fontMap)
        return;
    m_fontMap = font;
    // An empty or unparsable map leaves m_font unset, which hides the button, while fontMap()
    // still returns the map as it was given.
    m_font = font.isEmpty() ? std::nullopt : CaptionFont::tryParse(jsonFromVariant(font));
    Q_EMIT changed();
}

void MissingFontDownloadModel::follow()
{
    // The old connections go first; otherwise a replaced notifier would keep emitting changed(),
    // and following the same one twice would emit it twice.
    for (const auto& watch : std::as_const(m_watches))
        disconnect(watch);
    m_watches.clear();
    // Shown or hidden as the setting changes; the label follows the running install.
    if (m_settings)
        m_watches.append(
            connect(m_settings, &SettingsNotifier::settingsChanged, this, &MissingFontDownloadModel::changed));
    if (m_downloads)
        m_watches.append(
            connect(m_downloads, &FontDownloadsNotifier::stateChanged, this, &MissingFontDownloadModel::changed));
    Q_EMIT changed();
}

FontDownloadsNotifier* MissingFontDownloadModel::downloads() const
{
    return m_downloads;
}

FontDownloadMode MissingFontDownloadModel::mode() const
{
    // Without settings, downloads count as off.
    return m_settings ? m_settings->settings().fontDownloads : FontDownloadMode::off;
}

bool MissingFontDownloadModel::shown() const
{
    return m_font && m_downloads && canOfferFontDownload(mode(), *m_font);
}

bool MissingFontDownloadModel::busy() const
{
    // shown() comes first because it proves m_font and m_downloads are set before they are
    // dereferenced.
    return shown() && m_downloads->state().installs.contains(m_font->source->id);
}

QString MissingFontDownloadModel::label() const
{
    return shown() ? missingFontButtonLabel(*m_font, busy()) : QString();
}

QCoro::Task<bool> MissingFontDownloadModel::waitForAnswer(std::function<void()> question)
{
    const QPointer<MissingFontDownloadModel> self(this);
    const auto answered = std::make_shared<Completion>();
    // Both members are set before the question goes out, because a connected slot may answer while
    // the signal is still being emitted. Resetting the answer afterwards would lose that reply.
    // Starting from false also makes a question that ends unanswered count as a no.
    m_answered = answered;
    m_answer = false;
    question();
    co_await answered->wait();
    // The model may have been destroyed during the wait, so the guard is tested before the answer
    // is read.
    co_return self && self->m_answer;
}

void MissingFontDownloadModel::answerConsent(bool allow)
{
    m_answer = allow;
    // The answer is stored before completing, since the waiting coroutine reads it on resuming.
    // The member is emptied first, so a second reply to the same question completes nothing and a
    // follow-up question can store its own completion.
    if (const auto answered = std::exchange(m_answered, nullptr))
        answered->complete();
}

void MissingFontDownloadModel::answerLarge(bool download)
{
    // Both questions wait in waitForAnswer(), so one reply path serves them.
    answerConsent(download);
}

namespace {

// A finished "no" for the prompt lambdas, which are plain functions returning a task and so can't
// co_return one themselves.
QCoro::Task<bool> unanswered()
{
    co_return false;
}

} // namespace

void MissingFontDownloadModel::press()
{
    if (!shown() || busy())
        return;
    const QPointer<MissingFontDownloadModel> self(this);
    FontPrompts prompts;
    prompts.askConsent = [self](QString text) -> QCoro::Task<bool> {
        if (!self)
            return unanswered();
        return self->waitForAnswer([self, text] {
            if (self)
                Q_EMIT self->consentAsked(text);
        });
    };
    prompts.confirmLarge = [self](QString title, QString text) -> QCoro::Task<bool> {
        if (!self)
            return unanswered();
        return self->waitForAnswer([self, title, text] {
            if (self)
                Q_EMIT self->largeDownloadAsked(title, text);
        });
    };
    // An icon other than error or check is passed on as "information".
    prompts.toast = [self](QString text, FontToastIcon icon) {
        if (self)
            Q_EMIT self->toastRequested(text,
                icon == FontToastIcon::error       ? QStringLiteral("error")
                    : icon == FontToastIcon::check ? QStringLiteral("check")
                                                   : QStringLiteral("information"));
    };
    // Reports whether the model still exists, not whether the button is visible.
    prompts.shown = [self] { return !self.isNull(); };
    // The lambda captures nothing and takes everything as parameters, because a coroutine keeps
    // its parameters in its own frame while captures would die with the temporary lambda at the
    // end of this statement.
    auto running = [](QPointer<FontDownloadsNotifier> fonts, FontDownloadMode chosen, QString id,
                       FontPrompts asked) -> QCoro::Task<void> {
        // The font registers itself once installed; whoever shows it follows the font storage.
        auto downloading = downloadFontWithPrompts(fonts, chosen, id, asked);
        co_await std::move(downloading);
    }(m_downloads, mode(), m_font->source->id, std::move(prompts));
    // Dropping a QCoro task doesn't cancel it: the download goes on after press() returns.
    Q_UNUSED(running);
}

SettingsNotifier* MissingFontDownloadModel::settings() const
{
    return m_settings;
}

} // namespace pelmora

#include "moc_missing_font_button.cpp"
