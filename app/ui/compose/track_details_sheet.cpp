/*
 * Holds a working copy of one sound's track details while the sheet is open, and derives the
 * composer's summary row for its sound. open fills the copy from the file's tags with the stored
 * edits laid over them, the setters change just this copy, and save hands the edits to the
 * composer and the template to the settings. Getters such as fields and preview compute from the
 * copy on demand, so changes are announced with changed, and with textsReset as well where code
 * rather than typing replaced a text. m_session ties a running cover pick to the opening it began
 * in. The row model keeps no copy and reads composer and settings afresh.
 */
#include "track_details_sheet.h"

#include "audio/audio_text_template.h"
#include "platform/platform_facts.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"

#include <QFileInfo>
#include <QMimeDatabase>

#include <array>
#include <exception>
#include <stdexcept>
#include <utility>

namespace pelmora {

namespace {

// The order must match the values of TrackDetail, because trackDetailName uses the value as an
// index. The names also serve as the keys of fields() and as the detail names that setFieldText
// and restoreField take.
constexpr std::array trackDetailNames { "title", "artist", "album", "albumArtist", "year", "genre", "trackNumber",
    "trackTotal", "discNumber", "composer", "comment", "lyrics" };

// Judges by the file name and the first 16 bytes. A type that is not recognised is reported as
// JPEG, which pickCoverFile accepts.
QString mimeTypeOfPicture(const QString& path, const QByteArray& bytes)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(path, bytes.left(16));
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("image/jpeg");
    return type.name();
}

} // namespace

QString standardAudioTextTemplate()
{
    return QStringLiteral("{artist} \u2013 {title} ({album}, {year})");
}

QString audioTemplateHelp()
{
    return QStringLiteral("Tokens: {title} {artist} {album} {albumArtist} {year} {genre} {track}. Missing details "
                          "drop out.");
}

QString trackDetailName(TrackDetail detail)
{
    return QString::fromLatin1(trackDetailNames.at(static_cast<std::size_t>(detail)));
}

// Gives nothing for an unknown name, which the callers in the sheet treat as a call to ignore.
std::optional<TrackDetail> trackDetailNamed(const QString& name)
{
    for (TrackDetail detail : allTrackDetails) {
        if (trackDetailName(detail) == name)
            return detail;
    }
    return std::nullopt;
}

// The sheet.

ComposerNotifier* TrackDetailsSheetModel::composer() const
{
    return m_composer;
}

SettingsNotifier* TrackDetailsSheetModel::settings() const
{
    return m_settings;
}

ComposerFiles* TrackDetailsSheetModel::files() const
{
    return m_files;
}

void TrackDetailsSheetModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    // Without this the former composer's changes would still be announced here.
    if (m_following)
        disconnect(m_following);
    m_composer = composer;
    // After opening, only whether the post's text is blank is followed.
    if (composer)
        m_following = connect(composer, &ComposerNotifier::stateChanged, this, &TrackDetailsSheetModel::changed);
    Q_EMIT sourcesChanged();
}

// No settings signal is followed, as the sheet works on its own copy of the template: open takes
// it from the settings and save compares the two.
void TrackDetailsSheetModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    Q_EMIT sourcesChanged();
}

void TrackDetailsSheetModel::setFiles(ComposerFiles* files)
{
    if (m_files == files)
        return;
    m_files = files;
    Q_EMIT sourcesChanged();
}

void TrackDetailsSheetModel::open(const QString& mediaId)
{
    // A cover pick still running from an earlier opening sees the new number and drops its result.
    ++m_session;
    m_mediaId = mediaId;
    // Emptied first, so that an id without an attachment shows no tags left from the sound opened
    // before.
    m_file = {};
    m_fileLabel.clear();
    std::optional<AudioTags> stored;
    if (m_composer) {
        const ComposerState& state = m_composer->state();
        int sounds = 0;
        std::optional<MediaAttachment> attachment;
        for (const MediaAttachment& media : state.media) {
            // Generated sounds are not counted, so one of them beside a single real file does not
            // bring up the file label.
            if (media.isAudio() && !media.extras->generated)
                ++sounds;
            if (!attachment && media.id == mediaId)
                attachment = media;
        }
        if (attachment) {
            m_file = attachment->extras->audioTags.value_or(AudioTags {});
            // The file name is shown just when there are several sounds to tell apart.
            if (sounds > 1)
                m_fileLabel = attachment->fileName.value_or(QString());
        }
        if (const AudioTags* edits = state.audioDetails.find(mediaId))
            stored = *edits;
    }
    m_fileHasTags = !m_file.isEmpty();
    // Stored edits win over the file's tags, while m_file keeps the plain file values for the
    // restore actions and for working out the edits.
    const AudioTags shown = m_file.overriddenBy(stored);
    m_texts.clear();
    for (TrackDetail detail : allTrackDetails)
        m_texts.insert(detail, trackDetailOf(shown, detail));
    m_template = m_settings ? m_settings->settings().audioTextTemplate : standardAudioTextTemplate();
    m_cover = TrackCoverChoice::file;
    m_pickedCoverPath.reset();
    m_pickedCoverType.reset();
    // A stored cover path has three states: absent leaves the file's cover, empty means the cover
    // was removed, and anything else is a picked picture.
    if (stored && stored->coverPath) {
        if (stored->coverPath->isEmpty()) {
            m_cover = TrackCoverChoice::removed;
        } else {
            m_cover = TrackCoverChoice::picked;
            m_pickedCoverPath = stored->coverPath;
            m_pickedCoverType = stored->coverMimeType;
        }
    }
    // The signals come after the whole copy is filled, since listeners read it back through the
    // getters.
    Q_EMIT opened();
    Q_EMIT changed();
    Q_EMIT textsReset();
}

QString TrackDetailsSheetModel::intro() const
{
    if (m_fileHasTags)
        return QStringLiteral("Read from the file's tags. What you change here goes to every network and into the "
                              "copies PELMORA makes; your file stays as it is.");
    return QStringLiteral("This file has no tags. What you fill in goes to every network and into the copies PELMORA "
                          "makes.");
}

QVariantMap TrackDetailsSheetModel::fields() const
{
    QVariantMap out;
    for (TrackDetail detail : allTrackDetails) {
        const QString text = m_texts.value(detail);
        const std::optional<QString> help = trackDetailHelp(m_file, detail, text);
        // Whether a detail counts as edited is read from its help text, so this wording must stay
        // equal to the one trackDetailHelp gives. A detail without help counts as not edited.
        const bool edited = help && *help != QStringLiteral("From the file");
        out.insert(trackDetailName(detail),
            QVariantMap { { QStringLiteral("key"), QString(QStringLiteral("track-") + trackDetailName(detail)) },
                { QStringLiteral("label"), trackDetailLabel(detail) }, { QStringLiteral("text"), text },
                { QStringLiteral("help"), help.value_or(QString()) }, { QStringLiteral("edited"), edited },
                { QStringLiteral("undoTooltip"), trackDetailUndoTooltip(detail) },
                { QStringLiteral("number"), isNumberDetail(detail) } });
    }
    return out;
}

std::optional<AudioTags> TrackDetailsSheetModel::edits() const
{
    return trackDetailsEdits(m_file, m_texts, m_cover, m_pickedCoverPath, m_pickedCoverType);
}

QString TrackDetailsSheetModel::coverPath() const
{
    switch (m_cover) {
    case TrackCoverChoice::file:
        return m_file.hasCover() ? *m_file.coverPath : QString();
    case TrackCoverChoice::picked:
        return m_pickedCoverPath.value_or(QString());
    case TrackCoverChoice::removed:
        return {};
    }
    return {};
}

QString TrackDetailsSheetModel::coverStatus() const
{
    switch (m_cover) {
    case TrackCoverChoice::removed:
        return QStringLiteral("No cover");
    case TrackCoverChoice::picked:
        return QStringLiteral("Your picture");
    case TrackCoverChoice::file:
        break;
    }
    return m_file.hasCover() ? QStringLiteral("From the file") : QStringLiteral("The file has no cover");
}

bool TrackDetailsSheetModel::canUseFileCover() const
{
    return m_file.hasCover() && m_cover != TrackCoverChoice::file;
}

// Follows the cover on show, so it is true for a file or picked cover and false once removed or
// when the file has none.
bool TrackDetailsSheetModel::canRemoveCover() const
{
    return !coverPath().isEmpty();
}

// Also decides what save stores: a template cleared to blanks is saved as the standard one.
QString TrackDetailsSheetModel::templateInUse() const
{
    return isBlank(m_template) ? standardAudioTextTemplate() : m_template;
}

QString TrackDetailsSheetModel::preview() const
{
    return renderAudioText(templateInUse(), effective());
}

bool TrackDetailsSheetModel::canSaveAsText() const
{
    // Offered only while the post's text is blank, so written text is not replaced; this is why
    // the sheet follows the composer's changes.
    return m_composer && isBlank(m_composer->state().text) && !preview().isEmpty();
}

void TrackDetailsSheetModel::setFieldText(const QString& detail, const QString& text)
{
    const std::optional<TrackDetail> which = trackDetailNamed(detail);
    // An unchanged text ends here without a signal, so a field that writes back what it was just
    // given starts no further round.
    if (!which || m_texts.value(*which) == text)
        return;
    m_texts.insert(*which, text);
    Q_EMIT changed();
}

void TrackDetailsSheetModel::restoreField(const QString& detail)
{
    const std::optional<TrackDetail> which = trackDetailNamed(detail);
    if (!which)
        return;
    // Goes back to the file's value, not to the edit stored when the sheet was opened.
    m_texts.insert(*which, trackDetailOf(m_file, *which));
    Q_EMIT changed();
    Q_EMIT textsReset();
}

void TrackDetailsSheetModel::setTemplateText(const QString& text)
{
    if (m_template == text)
        return;
    m_template = text;
    Q_EMIT changed();
}

void TrackDetailsSheetModel::restoreTemplate()
{
    m_template = standardAudioTextTemplate();
    Q_EMIT changed();
    Q_EMIT textsReset();
}

void TrackDetailsSheetModel::useFileCover()
{
    // The picked path stays in place, but coverPath goes by m_cover and so passes over it.
    m_cover = TrackCoverChoice::file;
    Q_EMIT changed();
}

void TrackDetailsSheetModel::removeCover()
{
    m_cover = TrackCoverChoice::removed;
    Q_EMIT changed();
}

// Covers the details and the cover; the template is left alone and has its own restoreTemplate.
void TrackDetailsSheetModel::resetAll()
{
    for (TrackDetail detail : allTrackDetails)
        m_texts.insert(detail, trackDetailOf(m_file, detail));
    m_cover = TrackCoverChoice::file;
    Q_EMIT changed();
    Q_EMIT textsReset();
}

void TrackDetailsSheetModel::setPickedCover(QString path, QString mimeType)
{
    m_cover = TrackCoverChoice::picked;
    m_pickedCoverPath = std::move(path);
    m_pickedCoverType = std::move(mimeType);
    Q_EMIT changed();
}

void TrackDetailsSheetModel::pickCover(const QUrl& file)
{
    // An empty address means no file was chosen, so the present cover stays.
    if (file.isEmpty())
        return;
    // The coroutine runs on after its task handle is dropped here. It takes the path by value, so
    // its own copy lasts across the waits.
    auto picking = pickCoverFile(file.isLocalFile() ? file.toLocalFile() : file.toString());
    Q_UNUSED(picking);
}

QCoro::Task<void> TrackDetailsSheetModel::pickCoverFile(QString path)
{
    // The sheet can be destroyed during either wait, so members are reached through this guarded
    // pointer afterwards.
    QPointer<TrackDetailsSheetModel> self(this);
    const int session = m_session;
    QString stored;
    QString mimeType;
    try {
        const QPointer<ComposerFiles> files(m_files);
        if (!files)
            throw std::runtime_error("no media folder is open");
        auto reading = files->readPicked(path);
        QByteArray bytes = co_await std::move(reading);
        mimeType = mimeTypeOfPicture(QFileInfo(path).fileName(), bytes);
        // Any other picture type ends with a hint and leaves the cover as it was, before anything
        // is saved.
        if (mimeType != u"image/jpeg" && mimeType != u"image/png") {
            if (self)
                Q_EMIT self->toastRequested(QStringLiteral("Choose a JPEG or PNG picture"), QStringLiteral("info"));
            co_return;
        }
        // The files can go away during the read, so they are checked again before the save.
        if (!files)
            throw std::runtime_error("no media folder is open");
        auto saving = files->saveCover(std::move(bytes), mimeType);
        stored = co_await std::move(saving);
    } catch (const std::exception& error) {
        if (self)
            Q_EMIT self->toastRequested(
                QStringLiteral("Could not open the picture: ") + QString::fromUtf8(error.what()),
                QStringLiteral("error"));
        co_return;
    }
    // A pick begun in session 4 finds 5 if the sheet was closed meanwhile, or a higher number if
    // it was opened again, and then leaves the cover untouched.
    if (!self || self->m_session != session)
        co_return;
    self->setPickedCover(std::move(stored), std::move(mimeType));
}

void TrackDetailsSheetModel::save(bool useAsText)
{
    if (m_composer) {
        // Must come before useTrackDetailsAsText below, which is given just the template and the
        // media id and so relies on the composer already holding the new details.
        m_composer->setAudioDetails(m_mediaId, edits());
    }
    const QString templateText = templateInUse();
    // Settings are written only if the template differs. The update starts from the settings it is
    // handed and replaces this one value, so the others keep their current state.
    if (m_settings && m_settings->settings().audioTextTemplate != templateText) {
        auto saving = m_settings->update([templateText](const AppSettings& current) {
            AppSettings next = current;
            next.audioTextTemplate = templateText;
            return next;
        });
        Q_UNUSED(saving);
    }
    if (useAsText && m_composer)
        m_composer->useTrackDetailsAsText(templateText, m_mediaId);
    Q_EMIT closeRequested();
    dismiss();
}

// Moves just the session number, which voids a cover pick still running; texts and cover stay
// until the next open.
void TrackDetailsSheetModel::dismiss()
{
    ++m_session;
}

// The row.

ComposerNotifier* TrackDetailsRowModel::composer() const
{
    return m_composer;
}

SettingsNotifier* TrackDetailsRowModel::settings() const
{
    return m_settings;
}

void TrackDetailsRowModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    if (m_composerWatch)
        disconnect(m_composerWatch);
    m_composer = composer;
    if (composer)
        m_composerWatch = connect(composer, &ComposerNotifier::stateChanged, this, &TrackDetailsRowModel::changed);
    Q_EMIT sourcesChanged();
    Q_EMIT changed();
}

void TrackDetailsRowModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    if (m_settingsWatch)
        disconnect(m_settingsWatch);
    m_settings = settings;
    // Unlike the sheet, the row follows the settings, since canUseAsText and useAsText read the
    // template from there directly.
    if (settings)
        m_settingsWatch = connect(settings, &SettingsNotifier::settingsChanged, this, &TrackDetailsRowModel::changed);
    Q_EMIT sourcesChanged();
    Q_EMIT changed();
}

bool TrackDetailsRowModel::shown() const
{
    return m_composer && m_composer->state().audio().has_value();
}

QString TrackDetailsRowModel::mediaId() const
{
    if (!m_composer)
        return {};
    const auto sound = m_composer->state().audio();
    return sound ? sound->id : QString();
}

// Nothing means there is no sound, while empty tags mean a sound without details. A value
// therefore implies a composer, which edited and canUseAsText rely on when they use it unchecked.
std::optional<AudioTags> TrackDetailsRowModel::effectiveTags() const
{
    const QString id = mediaId();
    if (id.isEmpty())
        return std::nullopt;
    return m_composer->state().effectiveAudioTagsOf(id).value_or(AudioTags {});
}

QString TrackDetailsRowModel::summary() const
{
    const auto tags = effectiveTags();
    const auto line = tags ? tags->artistAndTitle() : std::nullopt;
    return line.value_or(QStringLiteral("No track details"));
}

bool TrackDetailsRowModel::hasSummary() const
{
    const auto tags = effectiveTags();
    // Tests the tags themselves and not the summary's text, so the fallback wording there can
    // change freely.
    return tags && tags->artistAndTitle().has_value();
}

bool TrackDetailsRowModel::edited() const
{
    const QString id = mediaId();
    return !id.isEmpty() && m_composer->state().audioDetails.contains(id);
}

QString TrackDetailsRowModel::buttonLabel() const
{
    return hasSummary() ? QStringLiteral("Track details") : QStringLiteral("Add track details");
}

QString TrackDetailsRowModel::templateText() const
{
    return m_settings ? m_settings->settings().audioTextTemplate : standardAudioTextTemplate();
}

bool TrackDetailsRowModel::canUseAsText() const
{
    const auto tags = effectiveTags();
    // The template is rendered as a trial: if the tags fill none of it and the result is empty,
    // there is nothing to offer.
    return tags && isBlank(m_composer->state().text) && !renderAudioText(templateText(), *tags).isEmpty();
}

void TrackDetailsRowModel::useAsText()
{
    // Checked again at the click, because the post may have gained text since the button was
    // shown.
    if (canUseAsText())
        m_composer->useTrackDetailsAsText(templateText(), mediaId());
}

QUrl TrackDetailsSheetModel::coverFolder() const
{
    return QUrl::fromLocalFile(picturesFolder());
}

} // namespace pelmora

#include "moc_track_details_sheet.cpp"
