#include "state/composer/composer_notifier.h"

namespace pelmora {

// The post's caption choices: whether the caption is written on a network's photos, and its style.

void ComposerNotifier::setCaptionOnPhoto(const QString& networkId, bool on)
{
    const bool* now = m_state->captionOnPhoto.find(networkId);
    if (now && *now == on)
        return;
    NetworkFlags flags = m_state->captionOnPhoto;
    flags.insert(networkId, on);
    assign(m_state->copyWith({ .captionOnPhoto = flags }));
}

void ComposerNotifier::setCaptionStyle(const Json& style)
{
    if (m_state->captionStyle && *m_state->captionStyle == style)
        return;
    assign(m_state->copyWith({ .captionStyle = style }));
}

} // namespace pelmora
