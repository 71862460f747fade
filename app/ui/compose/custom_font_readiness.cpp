/*
 * Finds out whether a caption font can be drawn by running prepareCaptionFont() in the background
 * and signalling when its result arrives. The setters and the library's fontsChanged signal lead
 * into check(), which raises a counter so that late results of older checks are dropped.
 */
#include "custom_font_readiness.h"

#include "media/custom_fonts.h"
#include "state/font_downloads.h"
#include "state/fonts/font_library.h"
#include "state/json_variant.h"

#include <QCoro/QCoroTask>

namespace pelmora {

CustomFontReadiness::CustomFontReadiness(QObject* parent)
    : QObject(parent)
{ }

void CustomFontReadiness::setFonts(FontLibrary* fonts)
{
    if (fonts == m_fonts)
        return;
    // The old library's notifier is cut off first, or its signals would still start checks here.
    disconnect(m_downloads);
    m_fonts = fonts;
    // A font downloaded, imported or removed meanwhile may be the one asked about.
    if (FontDownloadsNotifier* downloads = fonts ? fonts->downloads() : nullptr)
        m_downloads = connect(downloads, &FontDownloadsNotifier::fontsChanged, this, &CustomFontReadiness::check);
    check();
}

void CustomFontReadiness::setFont(const QVariantMap& font)
{
    const std::optional<CaptionFont> parsed = CaptionFont::tryParse(jsonFromVariant(font));
    if (parsed == m_font && font == m_map)
        return;
    m_map = font;
    // A map that changed while its parsed font did not needs the signal, but no new check.
    const bool same = parsed == m_font;
    m_font = parsed;
    if (same)
        Q_EMIT changed();
    else
        check();
}

void CustomFontReadiness::check()
{
    const int asked = ++m_check;
    m_ready.reset();
    const QString folder = m_fonts ? m_fonts->folder() : QString();
    if (m_font && !folder.isEmpty()) {
        // The lambda captures nothing because its closure is gone after this statement, while
        // parameters live on in the coroutine. Dropping the task does not stop it.
        auto checking = [](QPointer<CustomFontReadiness> self, int check, QString dataDir,
                            CaptionFont font) -> QCoro::Task<void> {
            auto preparing = prepareCaptionFont(std::move(dataDir), std::move(font));
            const bool ready = co_await std::move(preparing);
            // Only the newest check answers: the font may have changed meanwhile.
            if (!self || self->m_check != check)
                co_return;
            self->m_ready = ready;
            Q_EMIT self->changed();
        }(QPointer<CustomFontReadiness>(this), asked, folder, *m_font);
        Q_UNUSED(checking);
    }
    Q_EMIT changed();
}

} // namespace pelmora

#include "moc_custom_font_readiness.cpp"
