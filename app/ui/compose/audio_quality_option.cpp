/*
 * Feeds the sound quality chooser from the post's audio file and passes the choice back to the
 * composer. sound() is the gate: without a file the getters give neutral answers and choose does
 * nothing. The device's output formats arrive later, from a coroutine, and are used only for the
 * explanation.
 */
#include "audio_quality_option.h"

#include "audio/audio_quality.h"
#include "platform/video_compositor.h"
#include "util/enum_names.h"

#include <QCoroTask>
#include <QVariantMap>

namespace pelmora {

namespace {

QCoro::Task<void> askFormats(QPointer<AudioQualityOption> option)
{
    // The wait can outlast the option, so the QPointer is tested after it. The coroutine holds its
    // own copy of the pointer.
    const QStringList formats = co_await VideoCompositor::instance().audioOutputFormats();
    if (option)
        option->setOutputFormats(formats);
}

} // namespace

void AudioQualityOption::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    if (m_following)
        disconnect(m_following);
    m_composer = composer;
    if (composer)
        m_following = connect(composer, &ComposerNotifier::stateChanged, this, &AudioQualityOption::changed);
    // Both signals are needed: sourcesChanged covers the composer property, changed the values
    // read from it.
    Q_EMIT sourcesChanged();
    Q_EMIT changed();
}

void AudioQualityOption::setOutputFormats(std::optional<QStringList> formats)
{
    m_formats = std::move(formats);
    Q_EMIT changed();
}

std::optional<MediaAttachment> AudioQualityOption::sound() const
{
    if (!m_composer)
        return std::nullopt;
    return m_composer->state().audio();
}

bool AudioQualityOption::shown() const
{
    return sound().has_value();
}

QVariantList AudioQualityOption::choices() const
{
    QVariantList out;
    const auto file = sound();
    if (!file)
        return out;
    for (const AudioQualityChoice& choice : audioQualityChoices(*file)) {
        out.append(QVariantMap { { QStringLiteral("value"), enumName(choice.value) },
            { QStringLiteral("label"), choice.label }, { QStringLiteral("tooltip"), choice.tooltip },
            { QStringLiteral("enabled"), choice.enabled } });
    }
    return out;
}

QString AudioQualityOption::selected() const
{
    const auto file = sound();
    if (!file)
        return enumName(AudioQuality::standard);
    // A file implies a composer, since sound() returns nothing without one, so m_composer needs no
    // test of its own.
    return enumName(effectiveAudioQuality(m_composer->state().audioQuality, *file));
}

QString AudioQualityOption::explanation() const
{
    const auto file = sound();
    if (!file)
        return {};
    return audioQualityExplanation(*file, effectiveAudioQuality(m_composer->state().audioQuality, *file), m_formats);
}

void AudioQualityOption::askOutputFormats()
{
    if (m_asked)
        return;
    // Set before the request starts, so a second call during the wait does not ask again.
    m_asked = true;
    auto asking = askFormats(QPointer<AudioQualityOption>(this));
    Q_UNUSED(asking);
}

void AudioQualityOption::choose(const QString& value)
{
    const auto file = sound();
    if (!file)
        return;
    // Any value other than the lossless name means standard.
    const AudioQuality quality
        = value == enumName(AudioQuality::lossless) ? AudioQuality::lossless : AudioQuality::standard;
    if (quality == AudioQuality::lossless && !isLosslessAudio(*file))
        return;
    m_composer->setAudioQuality(quality);
}

} // namespace pelmora

#include "moc_audio_quality_option.cpp"
