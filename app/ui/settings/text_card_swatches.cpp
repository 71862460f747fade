/*
 * Supplies the example pictures beside the text card and caption settings, as a map from each
 * value to a picture address. Changes to the settings, key, values or files, and a new revision of
 * the shared TextCardPictures, all lead to refresh, which rebuilds the map and signals only a real
 * difference. Card swatches are requested from TextCardPictures by slot. The caption sample is
 * drawn here in a coroutine and kept there under an id made from its style.
 */
#include "text_card_swatches.h"

#include "media/caption_style.h"
#include "media/captions.h"
#include "media/text_card_enums.h"
#include "settings/setting_enums.h"
#include "state/composer/composer_files.h"
#include "state/settings_notifier.h"
#include "util/enum_names.h"
#include "widgets/text_card_images.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <exception>
#include <utility>

namespace pelmora {

namespace {

/// The swatches are square cards drawn for a 132-point swatch on a display of twice the density.
constexpr int swatchSide = 264;

CardPreviewRequest swatchRequest(
    TextCardTheme theme, TextCardFont font, std::optional<Json> customFont, TextCardAlignment alignment)
{
    CardPreviewRequest r;
    r.text = QString::fromLatin1(textCardSwatchWords);
    r.handle = QString::fromLatin1(textCardSwatchHandle);
    r.size = QSizeF(1080, 1080);
    r.theme = theme;
    // The swatches stand for no network: a network's own font shows as the original.
    r.font = resolvedTextCardFont(font, QString());
    r.customFont = std::move(customFont);
    r.alignment = alignment;
    r.style = TextCardStyle {};
    return r.scaledToFit(swatchSide);
}

} // namespace

std::optional<CardPreviewRequest> textCardSwatchOf(
    const AppSettings& settings, const QString& key, const QString& value)
{
    const auto custom = settings.textCardCustomFontChoice();
    // The custom font is written out again from its parsed form, so a stored value that does not
    // read as a font counts as none.
    const std::optional<Json> customJson = custom ? std::optional<Json>(custom->toJson()) : std::nullopt;
    if (key == u"textCardTheme") {
        const auto theme = enumFromName<TextCardTheme>(value);
        // A value that names no theme gives no request, and refresh then maps it to an empty
        // address.
        if (!theme)
            return std::nullopt;
        return swatchRequest(*theme, settings.textCardFont, customJson, settings.textCardAlignment);
    }
    if (key == u"textCardFont") {
        const auto font = enumFromName<TextCardFont>(value);
        if (!font)
            return std::nullopt;
        // The custom font is left out here, so that each built-in font is drawn as itself even
        // while a custom one is stored.
        return swatchRequest(settings.textCardTheme, *font, std::nullopt, settings.textCardAlignment);
    }
    // There is just one custom font to show, so the value is not looked at.
    if (key == u"textCardCustomFont")
        return swatchRequest(settings.textCardTheme, settings.textCardFont, customJson, settings.textCardAlignment);
    return std::nullopt;
}

// Paints a sunset over two hills as the backdrop for the caption sample, in code, so that no image
// file is needed. The 540 by 960 size has the 9:16 shape that renderCaptionSample asks for.
QByteArray captionSamplePhoto()
{
    QImage image(540, 960, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 960);
    sky.setColorAt(0, QColor(0x2B, 0x2D, 0x6E));
    sky.setColorAt(0.55, QColor(0xE0, 0x7A, 0x5F));
    sky.setColorAt(1, QColor(0xF2, 0xC1, 0x7D));
    // A new QImage holds undefined pixels; this fill covers them all before anything else is
    // painted.
    painter.fillRect(image.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xFF, 0xF1, 0xD0));
    painter.drawEllipse(QPointF(380, 560), 60, 60);
    QPainterPath far;
    far.moveTo(0, 700);
    far.cubicTo(140, 610, 300, 690, 540, 620);
    // The two lines run down the right edge and along the bottom; filling closes the path up the
    // left edge. The nearer hill is painted later and so covers the foot of this one.
    far.lineTo(540, 960);
    far.lineTo(0, 960);
    painter.fillPath(far, QColor(0x5B, 0x3A, 0x5E));
    QPainterPath near;
    near.moveTo(0, 800);
    near.cubicTo(200, 720, 360, 840, 540, 760);
    near.lineTo(540, 960);
    near.lineTo(0, 960);
    painter.fillPath(near, QColor(0x2E, 0x1F, 0x3B));
    // Painting has to end before the image is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QCoro::Task<std::optional<QByteArray>> renderCaptionSample(Json style)
{
    const CaptionStyle read = CaptionStyle::fromJson(style);
    auto drawing = renderCaptionedPhoto(captionSamplePhoto(), PhotoFitMode::off, TextCardFont::tiktokSans, 9.0 / 16.0,
        QStringLiteral("tiktok"), read, QString::fromLatin1(captionSampleWords));
    std::optional<CaptionedPhoto> drawn = co_await std::move(drawing);
    // An empty picture counts as a failure, so the caller never keeps one.
    if (!drawn || drawn->jpeg.isEmpty())
        co_return std::nullopt;
    co_return drawn->jpeg;
}

TextCardSwatchesState::TextCardSwatchesState(QObject* parent)
    : QObject(parent)
{
    connect(TextCardPictures::instance(), &TextCardPictures::revisionChanged, this, &TextCardSwatchesState::refresh);
}

TextCardSwatchesState::~TextCardSwatchesState()
{
    // The slot names are built from the current key and values, the same way refresh built them
    // when it asked for the pictures.
    for (const QString& value : std::as_const(m_values))
        TextCardPictures::instance()->forget(slotOf(value));
}

SettingsNotifier* TextCardSwatchesState::settings() const
{
    return m_settings;
}

void TextCardSwatchesState::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    m_watches.drop();
    m_settings = settings;
    if (settings)
        m_watches.add(connect(settings, &SettingsNotifier::settingsChanged, this, &TextCardSwatchesState::refresh));
    Q_EMIT sourcesChanged();
    refresh();
}

ComposerFiles* TextCardSwatchesState::files() const
{
    return m_files;
}

void TextCardSwatchesState::setFiles(ComposerFiles* files)
{
    if (m_files == files)
        return;
    m_files = files;
    Q_EMIT sourcesChanged();
    refresh();
}

void TextCardSwatchesState::setKey(const QString& key)
{
    if (m_key == key)
        return;
    m_key = key;
    Q_EMIT sourcesChanged();
    refresh();
}

void TextCardSwatchesState::setValues(const QStringList& values)
{
    if (m_values == values)
        return;
    m_values = values;
    Q_EMIT sourcesChanged();
    refresh();
}

QString TextCardSwatchesState::slotOf(const QString& value) const
{
    // The key is part of the name, so that equal values under two settings do not share a slot:
    // value a under textCardFont gives swatch-textCardFont-a.
    return QStringLiteral("swatch-") + m_key + u'-' + value;
}

void TextCardSwatchesState::refresh()
{
    if (!m_settings)
        return;
    const AppSettings& settings = m_settings->settings();
    QVariantMap pictures;
    if (m_key == u"captionStyle") {
        const QString style = QString::fromStdString(settings.captionStyle.dump());
        // The id is a hash of the whole style, so an unchanged style finds its kept picture and
        // any edit leads to a new drawing.
        const QString id = QStringLiteral("caption-")
            + QString::fromLatin1(QCryptographicHash::hash(style.toUtf8(), QCryptographicHash::Sha1).toHex());
        if (TextCardPictures::instance()->cache()->contains(id)) {
            m_captionDrawn = id;
            m_captionPicture = TextCardPictures::instance()->addressOfKept(id);
        } else if (m_captionDrawing != id) {
            // Marked before the call, because the coroutine runs at once up to its first wait and
            // clears the mark itself. While the mark stands, further refreshes for the same style
            // start no second drawing.
            m_captionDrawing = id;
            auto drawing = drawCaption(settings.captionStyle, id);
        }
        // The caption style has one sample, shared by all values. Until a new one is ready, the
        // previous picture stays in place.
        for (const QString& value : std::as_const(m_values))
            pictures.insert(value, m_captionPicture);
    } else {
        const std::shared_ptr<AppStorage> storage = m_files ? m_files->cardFonts() : nullptr;
        for (const QString& value : std::as_const(m_values)) {
            const auto request = textCardSwatchOf(settings, m_key, value);
            pictures.insert(
                value, request ? TextCardPictures::instance()->want(slotOf(value), *request, storage) : QUrl());
        }
    }
    // Refreshes are frequent, since any settings change triggers one; without this check, each
    // would make the bindings read the pictures again.
    if (pictures == m_pictures)
        return;
    m_pictures = pictures;
    Q_EMIT changed();
}

QCoro::Task<void> TextCardSwatchesState::drawCaption(Json style, QString id)
{
    // The dialog may close during the drawing, so the object is reached through this pointer after
    // the wait. Style and id are taken by value for the same reason: they must outlive the call
    // that started the drawing.
    const QPointer<TextCardSwatchesState> self(this);
    std::optional<QByteArray> jpeg;
    try {
        auto drawing = renderCaptionSample(std::move(style));
        jpeg = co_await std::move(drawing);
    } catch (const std::exception&) {
        // A failed drawing ends like an empty one: nothing is kept, but the mark below is still
        // cleared, so a later refresh can try again.
        jpeg.reset();
    }
    if (!self)
        co_return;
    // The style may have changed meanwhile. If drawing A ends after B has started, the mark names
    // B and must stay, or B could be started twice.
    if (self->m_captionDrawing == id)
        self->m_captionDrawing.clear();
    // A picture whose style is no longer current is kept as well; its own id stops it from being
    // taken for the current one.
    if (jpeg)
        TextCardPictures::instance()->keep(id, std::move(*jpeg));
}

} // namespace pelmora

#include "moc_text_card_swatches.cpp"
