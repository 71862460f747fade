/*
 * Opens a card designer over either the post being written or the saved defaults, and paints its
 * previews. open() picks the starting design and hands the designer callbacks for writing,
 * presets, preview content and rendering, through which it reaches the composer, settings and
 * files. The write, preset and render callbacks hold the objects that were set when open() ran, so
 * the sources have to be set before it. Each picture item answers the designer's changed signal
 * with a new preview request, which its view state draws and the item paints. The first drawing
 * waits for a frame of the item's window.
 */
#include "card_designer_sheet.h"

#include "media/card_templates.h"
#include "media/text_card_sizes.h"
#include "state/composer/composer_files.h"
#include "state/composer/composer_notifier.h"
#include "state/settings_notifier.h"
#include "ui/compose/font_picker_sheet.h"
#include "ui/compose/text_card_panels.h"
#include "util/exceptions.h"

#include <QPainter>
#include <QQuickWindow>

namespace pelmora {

CardDesignerSheetModel::~CardDesignerSheetModel() = default;

void CardDesignerSheetModel::setComposer(ComposerNotifier* composer)
{
    if (m_composer == composer)
        return;
    m_composer = composer;
    Q_EMIT sourcesChanged();
}

QString cardDesignLabelOf(const Json& stored)
{
    // A stored value that does not parse as a design gets the same label as the classic card, so
    // callers can pass an empty object when there are no settings.
    const std::optional<CardDesign> design = CardDesign::tryParse(stored);
    return design ? cardTemplateLabel(*design) : QStringLiteral("the classic card");
}

void CardDesignerSheetModel::setSettings(SettingsNotifier* settings)
{
    if (m_settings == settings)
        return;
    // The old notifier must let go first, or its later changes would still emit defaultsChanged
    // for settings the model no longer reads.
    if (m_settings)
        disconnect(m_settings, nullptr, this, nullptr);
    m_settings = settings;
    if (m_settings)
        connect(m_settings, &SettingsNotifier::settingsChanged, this, &CardDesignerSheetModel::defaultsChanged);
    // Both signals are needed: the source itself changed, and so did the default labels, which are
    // read from it.
    Q_EMIT sourcesChanged();
    Q_EMIT defaultsChanged();
}

QString CardDesignerSheetModel::textDefaultLabel() const
{
    return cardDesignLabelOf(m_settings ? m_settings->settings().textCardDesign : Json::object());
}

QString CardDesignerSheetModel::audioDefaultLabel() const
{
    return cardDesignLabelOf(m_settings ? m_settings->settings().audioCardDesign : Json::object());
}

void CardDesignerSheetModel::setFiles(ComposerFiles* files)
{
    if (m_files == files)
        return;
    m_files = files;
    Q_EMIT sourcesChanged();
}

namespace {

// Reads a stored design and accepts it only for the card kind asked for. An audio design found
// where a text design is expected counts as none, just like a value that is missing or does not
// parse.
std::optional<CardDesign> designOfStored(const std::optional<Json>& stored, CardKind kind)
{
    if (!stored)
        return std::nullopt;
    std::optional<CardDesign> design = CardDesign::tryParse(*stored);
    if (design && design->kind != kind)
        return std::nullopt;
    return design;
}

Json storedFormOf(const std::optional<CardDesign>& design)
{
    // No design is written as an empty object, so the writers in open() have a value to pass on in
    // either case.
    return design ? design->toJson() : Json::object();
}

} // namespace

CardPreviewContext CardDesignerSheetModel::previewContext(CardKind kind, CardDesignerScope scope) const
{
    CardPreviewContext context;
    if (m_settings) {
        // The settings are copied into the callback, so it keeps answering from this snapshot even
        // after the notifier changes or goes away.
        const AppSettings settings = m_settings->settings();
        context.branded = [settings](const QString& network) { return settings.textCardBranded(network); };
    }
    // The defaults belong to no post, so their preview gets the branding rule and nothing of the
    // words, sound or photos being written.
    if (scope == CardDesignerScope::defaults || !m_composer)
        return context;
    const ComposerState& state = m_composer->state();
    if (kind == CardKind::text) {
        context.words = state.joinedParts().trimmed();
        // The first selected account in the account list's order gives the handle, whatever the
        // order of selection. A missing or empty handle falls back to the display name.
        for (const ConnectedAccount& account : m_composer->accountList()) {
            if (!state.selected.contains(account.id))
                continue;
            context.handle = account.handle && !account.handle->isEmpty() ? *account.handle : account.displayName;
            break;
        }
        if (state.textCardBackground) {
            if (std::optional<TextCardBackground> background
                = TextCardBackground::tryParse(*state.textCardBackground)) {
                // The background may carry its photo or just the photo's id. A match in the post's
                // media replaces the carried photo; without a match the carried one stays. The
                // background is passed on only when the photo it ends up with has a path.
                const QString id = background->photo ? background->photo->id : background->photoId;
                for (const MediaAttachment& m : state.media) {
                    if (m.id == id)
                        background->photo = m;
                }
                if (background->photo && !background->photo->path.isEmpty())
                    context.background = background;
            }
        }
        return context;
    }
    context.sound = state.audio();
    if (context.sound) {
        context.tags = state.effectiveAudioTagsOf(context.sound->id);
        context.title = state.title;
    }
    // The first image that was not generated serves as the post's photo. This runs whether or not
    // the post has a sound.
    for (const MediaAttachment& m : state.media) {
        if (m.kind() == MediaKind::image && !m.extras->generated) {
            context.postPhotoPath = m.path;
            break;
        }
    }
    return context;
}

void CardDesignerSheetModel::open(const QString& kindName, bool defaults)
{
    // The previous designer goes first, so reopening starts from the stored design and not from
    // edits left in the old one.
    discard();
    // Any name other than "audio" opens the text card. Without a composer the scope becomes the
    // defaults, even when the caller asked for the post.
    const CardKind kind = kindName == QLatin1String("audio") ? CardKind::audio : CardKind::text;
    const CardDesignerScope scope = defaults || !m_composer ? CardDesignerScope::defaults : CardDesignerScope::post;
    std::optional<CardDesign> opening;
    const AppSettings settings = m_settings ? m_settings->settings() : AppSettings {};
    if (scope == CardDesignerScope::defaults) {
        opening = designOfStored(kind == CardKind::text ? settings.textCardDesign : settings.audioCardDesign, kind);
    } else if (kind == CardKind::text) {
        opening = designOfStored(m_composer->state().textDesign(settings), kind);
    } else {
        const std::optional<Json>& own = m_composer->state().audioCardDesign;
        // The post's own value wins as soon as it is present. If it does not parse or is of the
        // other kind, the designer opens with no design; the settings' default is not tried after
        // it.
        opening = designOfStored(own ? own : std::optional<Json>(settings.audioCardDesign), kind);
    }

    const QPointer<SettingsNotifier> settingsNotifier = m_settings;
    const auto writeDefault = [settingsNotifier, kind](std::optional<CardDesign> design) -> QCoro::Task<void> {
        if (!settingsNotifier)
            throw PelmoraException(QStringLiteral("the settings are not open"));
        // The change is a named value: a lambda temporary inside the awaited call is not safe with GCC 12.
        SettingsNotifier::Change change = [kind, stored = storedFormOf(design)](const AppSettings& current) {
            // The change starts from the settings passed in when it is applied and replaces one
            // field, so other settings saved since the sheet opened are kept.
            AppSettings next = current;
            if (kind == CardKind::text)
                next.textCardDesign = stored;
            else
                next.audioCardDesign = stored;
            return next;
        };
        co_await settingsNotifier->update(std::move(change));
    };
    CardDesignerOperations ops;
    ops.writeDefault = writeDefault;
    if (scope == CardDesignerScope::defaults) {
        ops.write = writeDefault;
    } else {
        // The designer can outlive the post. The guarded pointer turns a late write into an error
        // instead of a call on a deleted composer.
        const QPointer<ComposerNotifier> composer = m_composer;
        ops.write = [composer, kind](std::optional<CardDesign> design) -> QCoro::Task<void> {
            if (!composer)
                throw PelmoraException(QStringLiteral("the post is closed"));
            if (kind == CardKind::text)
                composer->setTextCardDesign(storedFormOf(design));
            else
                composer->setAudioCardDesign(storedFormOf(design));
            // This makes the lambda a coroutine although it awaits nothing, so the exception above
            // reaches whoever awaits the task and is not thrown at the call.
            co_return;
        };
    }
    ops.presets
        = [settingsNotifier] { return settingsNotifier ? settingsNotifier->settings().cardPresets : QList<Json> {}; };
    ops.writePresets = [settingsNotifier](QList<Json> presets) -> QCoro::Task<void> {
        if (!settingsNotifier)
            throw PelmoraException(QStringLiteral("the settings are not open"));
        SettingsNotifier::Change change = [presets = std::move(presets)](const AppSettings& current) {
            AppSettings next = current;
            next.cardPresets = presets;
            return next;
        };
        co_await settingsNotifier->update(std::move(change));
    };
    // The callback is set only if something is connected to the signal at this moment, so a
    // handler has to be connected before open() is called.
    if (receivers(SIGNAL(showCardBackgroundSheet())) > 0) {
        const QPointer<CardDesignerSheetModel> self(this);
        ops.showCardBackgroundSheet = [self] {
            if (self)
                Q_EMIT self->showCardBackgroundSheet();
        };
    }
    // The context is built again on each call, so the preview follows the words and media as they
    // are then, not as they were at opening.
    const QPointer<const CardDesignerSheetModel> reader(this);
    ops.previewContext
        = [reader, kind, scope] { return reader ? reader->previewContext(kind, scope) : CardPreviewContext {}; };
    const QPointer<ComposerFiles> files = m_files;
    ops.render = [files](CardPreviewRequest request) -> QCoro::Task<QByteArray> {
        std::shared_ptr<AppStorage> storage = files ? files->cardFonts() : nullptr;
        co_return co_await renderCardPreview(std::move(storage), std::move(request));
    };

    m_designer = new CardDesigner(kind, scope, std::move(opening), std::move(ops), this);
    m_designer->setFontFaces(cardFontFaces());
    if (scope == CardDesignerScope::post && kind == CardKind::text) {
        // The frame of the first selected network's card.
        for (const ConnectedAccount& account : m_composer->accountList()) {
            if (m_composer->state().selected.contains(account.id)) {
                m_designer->setPreviewFrame(cardFrameOfSize(textCardSize(account.platformId)));
                break;
            }
        }
    }
    // The designer is the context object of both connections, so they end when it is deleted and
    // discard() need not undo them.
    const QPointer<CardDesigner> designer = m_designer;
    if (m_composer)
        connect(m_composer, &ComposerNotifier::stateChanged, m_designer, [designer] { designer->contentChanged(); });
    if (m_settings)
        connect(m_settings, &SettingsNotifier::settingsChanged, m_designer, [designer] { designer->contentChanged(); });
    Q_EMIT designerChanged();
}

void CardDesignerSheetModel::discard()
{
    if (!m_designer)
        return;
    // Deletion waits for the event loop, so a discard reached from one of the designer's own
    // signals does not destroy it in the middle of that call.
    m_designer->deleteLater();
    m_designer = nullptr;
    Q_EMIT designerChanged();
}

QVariantMap CardDesignerSheetModel::blockFontChoice() const
{
    const CardTextBlock* block = m_designer ? m_designer->pickedTextBlock() : nullptr;
    if (!block)
        return {};
    return fontChoiceMap(FontChoice { block->font, block->customFont });
}

void CardDesignerSheetModel::applyBlockFont(const QVariantMap& choice)
{
    // A map that does not read as a font choice changes nothing, and neither does a choice made
    // while no designer is open.
    const std::optional<FontChoice> chosen = fontChoiceFromMap(choice);
    if (m_designer && chosen)
        m_designer->setBlockFont(chosen->font, chosen->customFont);
}

CardDesignPicture::CardDesignPicture(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{ }

CardDesignPicture::~CardDesignPicture()
{
    if (m_state)
        m_state->close();
}

void CardDesignPicture::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // follow() does nothing before this point, so the view state is created with the template and
    // delay QML has set, not with half of the properties in place.
    m_complete = true;
    follow();
}

void CardDesignPicture::setDesigner(CardDesigner* designer)
{
    if (m_designer == designer)
        return;
    disconnect(m_designerChanged);
    m_designer = designer;
    if (m_designer)
        m_designerChanged = connect(m_designer, &CardDesigner::changed, this, &CardDesignPicture::follow);
    Q_EMIT designerChanged();
    follow();
}

void CardDesignPicture::setTemplateId(const QString& id)
{
    if (m_templateId == id)
        return;
    m_templateId = id;
    Q_EMIT designerChanged();
    follow();
}

void CardDesignPicture::setSettleMs(int ms)
{
    if (m_settleMs == ms)
        return;
    // follow() reads the delay when it creates the view state; a picture that already has one
    // keeps the delay it was given.
    m_settleMs = ms;
    Q_EMIT designerChanged();
}

double CardDesignPicture::aspect() const
{
    const std::optional<CardPreviewRequest> r = m_state ? std::optional(m_state->request()) : wanted();
    // Until a request with a usable height is known, the item is shaped 4 to 5, so a layout bound
    // to the aspect has a value to work with.
    if (!r || r->size.height() <= 0)
        return 0.8;
    return r->size.width() / r->size.height();
}

std::optional<CardPreviewRequest> CardDesignPicture::wanted() const
{
    if (!m_designer)
        return std::nullopt;
    // An empty template id means the design being edited; otherwise the picture shows that
    // template.
    return m_templateId.isEmpty() ? m_designer->previewRequest() : m_designer->templateRequest(m_templateId);
}

void CardDesignPicture::follow()
{
    if (!m_complete || !m_designer || !m_designer->renderer())
        return;
    std::optional<CardPreviewRequest> request = wanted();
    if (!request)
        return;
    if (!m_state) {
        m_state = std::make_unique<CardDesignViewState>(
            m_designer->renderer(), defaultDelay(), std::chrono::milliseconds(m_settleMs));
        connect(m_state.get(), &CardDesignViewState::changed, this, [this] {
            Q_EMIT pictureChanged();
            update();
        });
    }
    // The first drawing starts once a frame that shows the item is on screen: the words layer of a drawing
    // is laid out on this thread, and a sheet of many pictures would otherwise open only after all of them
    // were laid out. An item made before it is in a window (the delegates of a sheet not open yet) waits
    // for the window it is put in.
    if (!m_firstFrameSeen) {
        awaitFirstFrame();
        return;
    }
    m_state->setRequest(std::move(*request));
    Q_EMIT pictureChanged();
}

void CardDesignPicture::awaitFirstFrame()
{
    QQuickWindow* shown = window();
    // follow() may come here many times before a frame is shown, and one watch is enough: the
    // request is read when the frame arrives, so the newest one is drawn.
    if (!shown || m_firstFrameWatch)
        return;
    const QPointer<CardDesignPicture> self(this);
    // With a threaded render loop frameSwapped comes from the render thread. The queued connection
    // moves the work to the item's thread, where its state may be touched.
    m_firstFrameWatch = connect(
        shown, &QQuickWindow::frameSwapped, this,
        [self] {
            if (!self)
                return;
            // The signal comes with every frame, so the watch ends at the first one. From then on
            // follow() passes requests straight to the view state.
            disconnect(self->m_firstFrameWatch);
            self->m_firstFrameWatch = {};
            self->m_firstFrameSeen = true;
            if (const std::optional<CardPreviewRequest> first = self->wanted()) {
                self->m_state->start(*first);
                Q_EMIT self->pictureChanged();
            }
        },
        Qt::QueuedConnection);
}

void CardDesignPicture::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change != ItemSceneChange)
        return;
    // A frame of another window says nothing about this one.
    disconnect(m_firstFrameWatch);
    // An empty handle lets awaitFirstFrame() set a watch on the new window.
    m_firstFrameWatch = {};
    // Without a view state there is nothing to start yet; follow() asks for the frame itself once
    // it has created one.
    if (value.window && m_state && !m_firstFrameSeen)
        awaitFirstFrame();
}

void CardDesignPicture::paint(QPainter* painter)
{
    if (!m_state || m_state->picture().isNull())
        return;
    const QImage& picture = m_state->picture();
    const QRectF box = boundingRect();
    // The picture fills the box and keeps its shape, with the overflow cut evenly by the clip
    // below. A 400 by 500 picture in a 200 by 200 box is scaled to 200 by 250 and drawn from y =
    // -25, losing 25 at the top and 25 at the bottom.
    const QSizeF covered = QSizeF(picture.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(box.center().x() - covered.width() / 2, box.center().y() - covered.height() / 2,
        covered.width(), covered.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipRect(box);
    painter->drawImage(target, picture);
}

} // namespace pelmora

#include "moc_card_designer_sheet.cpp"
