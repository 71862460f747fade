#include "state/render_warning_banner.h"

#include "media/custom_fonts.h"
#include "platform/media_library.h"
#include "state/character_data.h"

#include <QPointer>
#include <QSet>

namespace pelmora {

QString fontDownloadLabel(const QString& family, std::optional<qint64> sizeBytes)
{
    QString label = QStringLiteral("Download ") + family;
    if (sizeBytes)
        label += QStringLiteral(" (") + MediaLibrary::formatBytes(*sizeBytes) + u')';
    return label;
}

RenderWarningBannerState::RenderWarningBannerState(QObject* parent)
    : QObject(parent)
{
    // Only warnings raised while the banner is there count; the channel keeps none.
    connect(RenderWarnings::instance(), &RenderWarnings::warning, this, &RenderWarningBannerState::addWarning);
    // Downloaded fonts a render could not have are offered for download.
    const QPointer<RenderWarningBannerState> self(this);
    m_missingFontListener = onMissingCaptionFont([self](const MissingCaptionFont& missing) {
        if (!self)
            return;
        const auto& source = missing.font.source;
        self->addOffer(MissingFontOffer { missing.font.family, missing.usage,
            source ? std::optional<QString>(source->id) : std::nullopt, source ? source->bytes : std::nullopt });
    });
}

RenderWarningBannerState::~RenderWarningBannerState()
{
    removeMissingCaptionFontListener(m_missingFontListener);
}

void RenderWarningBannerState::setDownloadsOff(bool off)
{
    if (off == m_downloadsOff)
        return;
    m_downloadsOff = off;
    if (m_shown)
        Q_EMIT changed();
}

bool RenderWarningBannerState::downloadable(const MissingFontOffer& offer) const
{
    return offer.catalogSourceId.has_value() && !m_downloadsOff;
}

QString RenderWarningBannerState::message() const
{
    QStringList lines = m_warnings;
    for (const MissingFontOffer& offer : m_offers) {
        QString line = QStringLiteral("The font %1 is not on this device, so %2 uses the default font.")
                           .arg(offer.family, offer.usage);
        if (!downloadable(offer))
            line += QStringLiteral(" Install or import %1 here to use it.").arg(offer.family);
        lines.append(line);
    }
    return lines.join(u'\n');
}

QStringList RenderWarningBannerState::downloadLabels() const
{
    QStringList labels;
    QSet<QString> families;
    for (const MissingFontOffer& offer : m_offers) {
        // The first offer of a family gives its button.
        if (!downloadable(offer) || families.contains(offer.family))
            continue;
        families.insert(offer.family);
        labels.append(fontDownloadLabel(offer.family, offer.sizeBytes));
    }
    return labels;
}

void RenderWarningBannerState::addWarning(const QString& text)
{
    if (!m_warnings.contains(text))
        m_warnings.append(text);
    present();
}

void RenderWarningBannerState::addOffer(MissingFontOffer offer)
{
    m_offers.append(std::move(offer));
    present();
}

void RenderWarningBannerState::fontInstalled(const QString& catalogSourceId)
{
    if (!m_shown)
        return;
    m_offers.removeIf([&](const MissingFontOffer& offer) { return offer.catalogSourceId == catalogSourceId; });
    if (m_warnings.isEmpty() && m_offers.isEmpty()) {
        m_shown = false;
        Q_EMIT changed();
        return;
    }
    present();
}

void RenderWarningBannerState::dismiss()
{
    m_warnings.clear();
    m_offers.clear();
    m_shown = false;
    Q_EMIT changed();
}

void RenderWarningBannerState::present()
{
    m_shown = true;
    Q_EMIT changed();
}

} // namespace pelmora

#include "moc_render_warning_banner.cpp"
