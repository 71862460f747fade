/*
 * Holds the state of one hand-off sheet and carries out its buttons, from first copy to final
 * answer. The constructor derives texts, photos, paste items and action rows from the plan; later
 * clipboard, application and extension events refresh the affected models. Opening or sharing
 * first copies the text, and leaving and returning to the application then copies the next part.
 * Most work runs in coroutines, so after a wait they check that the sheet still exists and is
 * still shown before touching it. finish() and letGo() end the sheet once, and the code in show()
 * wakes on their signal.
 */
#include "handoff_sheet_state.h"

#include "platform/debug_console.h"
#include "platform/folder_save.h"
#include "state/actions/automatic_handoff.h"
#include "util/enum_names.h"
#include "util/exceptions.h"
#include "widgets/post_card.h"
#include "widgets/toast_host.h"

#include <QFileInfo>
#include <QQuickWindow>

namespace pelmora {

namespace {

constexpr double sheetThumbSize = 72;

const QString checkIcon = QStringLiteral("check");
const QString errorIcon = QStringLiteral("error");

QString attachmentFileName(const MediaAttachment& attachment)
{
    // A blank stored name falls back to the last part of the path, so "media/a1.jpg" gives
    // "a1.jpg".
    if (attachment.fileName && !attachment.fileName->trimmed().isEmpty())
        return *attachment.fileName;
    return QFileInfo(attachment.path).fileName();
}

} // namespace

// ---- models ----

bool HandoffMediaModel::sameRow(const HandoffMediaRow& a, const HandoffMediaRow& b) const
{
    // A field added to HandoffMediaRow has to join this comparison, or two rows that differ in it
    // alone count as the same.
    return a.attachment.hasSameFields(b.attachment) && a.photoPosition == b.photoPosition && a.copyable == b.copyable
        && a.tooltip == b.tooltip && a.copied == b.copied;
}

// ---- the sheet ----

HandoffSheetState::HandoffSheetState(
    HandoffSheetInputs inputs, std::shared_ptr<HandoffOperations> operations, QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_operations(std::move(operations))
    , m_pasteModel(std::make_unique<HandoffPasteModel>())
    , m_snippetModel(std::make_unique<HandoffSnippetModel>())
    , m_mediaModel(std::make_unique<HandoffMediaModel>())
    , m_stepModel(std::make_unique<HandoffStepModel>())
    , m_actionModel(std::make_unique<HandoffActionModel>())
{
    const HandoffPlan& plan = m_inputs.plan;
    // The account's platform comes first; the plan's stands in when the account names none. The id
    // itself serves as the network's name when no name is known for it.
    const QString& platformId = m_inputs.account.platformId.isEmpty() ? plan.platformId : m_inputs.account.platformId;
    const std::optional<QString> name = m_operations->networkName(platformId);
    m_network = name.value_or(platformId);
    m_text = plan.textFor(m_inputs.variant.text);
    m_photos = handoffPhotos(plan.media);
    // Text and photos must be settled before this point, because m_lastCopiedIndex and the advance
    // loop count in this list.
    m_pasteItems = handoffPasteItems(m_text, plan.snippets, m_photos);
    m_pasteModel->setRows(m_pasteItems);

    QList<HandoffSnippetRow> snippetRows;
    for (int k = 0; k < plan.snippets.size(); ++k)
        snippetRows.append({ k, plan.snippets[k].label, plan.snippets[k].text, false });
    m_snippetModel->setRows(snippetRows);
    refreshMedia();

    const bool extensionFills = m_operations->extensionFillsHandoffs() && plan.extensionCanFill();
    if (const auto extension = m_operations->browserExtension(); extension && extensionFills) {
        HandoffExtensionInputs extensionInputs;
        extensionInputs.plan = plan;
        extensionInputs.platformId = platformId;
        extensionInputs.networkName = m_network;
        extensionInputs.variant = m_inputs.variant;
        extensionInputs.text = m_text;
        extensionInputs.quickPost = m_operations->browserQuickPost();
        extensionInputs.openInFirst = m_operations->browserOpenInFirst();
        const std::shared_ptr<HandoffOperations> reader = m_operations;
        // The function holds the operations rather than the sheet, so a read that is still running
        // does not depend on the sheet's life.
        extensionInputs.readMedia = [reader](MediaAttachment attachment) { return reader->readMedia(attachment); };
        extensionInputs.note = automaticHandoffNote;
        m_extension
            = std::make_unique<HandoffExtensionFill>(std::move(extensionInputs), extension, extension->timers());
        // The action rows depend on whether automatic posting runs, so they are rebuilt before
        // listeners hear of the change.
        connect(m_extension.get(), &HandoffExtensionFill::changed, this, [this] {
            refreshActions();
            Q_EMIT changed();
        });
        connect(m_extension.get(), &HandoffExtensionFill::posted, this, [this] { finish(HandoffChoice::posted); });
        // The note is kept aside until finish(), which puts it into the answer.
        connect(m_extension.get(), &HandoffExtensionFill::noted, this,
            [this](const QString& note) { m_extensionNote = note; });
    }
    HandoffActionFacts& facts = m_actionFacts;
    facts.network = m_network;
    facts.extensionFills = extensionFills;
    facts.shareSheetMethod = plan.method == HandoffMethod::shareSheet;
    facts.automaticRunning = false;
    facts.hasComposeLink = plan.composeUri.has_value();
    facts.hasAppLink = plan.openLink().has_value();
    facts.mediaCount = static_cast<int>(plan.media.size());
    facts.imageClipboard = m_operations->imageClipboard();
    facts.shareSheetAvailable = m_operations->shareSheet() && m_operations->shareSheet()->available();
    refreshActions();
    // Opened again while the text is still on the clipboard, the sheet says so.
    m_textCopied = !m_text.isEmpty() && m_operations->clipboardHolds(m_text);
    // The step wording reads both the action facts and m_textCopied, so it is made after them.
    refreshSteps();

    QPointer<HandoffSheetState> self(this);
    m_operations->watchClipboard(this, [self] {
        if (self)
            self->onClipboardChanged();
    });
    m_operations->watchLifecycle(this, [self](Qt::ApplicationState state) {
        if (self)
            self->onLifecycle(state);
    });
}

HandoffSheetState::~HandoffSheetState() = default;

void HandoffSheetState::setContext(QQuickItem* context)
{
    if (m_context == context)
        return;
    m_context = context;
    Q_EMIT contextChanged();
    watchFirstFrame();
}

void HandoffSheetState::watchFirstFrame()
{
    // Called again whenever the context or its window changes; once the automatic attempt has been
    // asked for, there is nothing left to wait for.
    if (m_automaticAsked || !m_context)
        return;
    if (QQuickWindow* window = m_context->window()) {
        // With a threaded render loop frameSwapped comes from the render thread, so the queued
        // connection brings the call to this object's thread. Single shot limits it to one frame
        // per connection.
        connect(window, &QQuickWindow::frameSwapped, this, &HandoffSheetState::onFirstFrame,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        return;
    }
    // The item is not in a window yet; this function runs again when it gets one.
    connect(m_context, &QQuickItem::windowChanged, this, &HandoffSheetState::watchFirstFrame, Qt::SingleShotConnection);
}

void HandoffSheetState::onFirstFrame()
{
    // More than one context may have asked for a frame, so startAutomatic() itself makes sure that
    // it acts once.
    startAutomatic();
}

void HandoffSheetState::refreshActions()
{
    // While the extension posts by itself, the buttons that open the page again are gone.
    m_actionFacts.automaticRunning = m_extension && m_extension->automaticRunning();
    m_actionModel->setRows(handoffActions(m_actionFacts));
}

QString HandoffSheetState::accountLine() const
{
    // A missing or empty handle falls back to the display name.
    const auto& handle = m_inputs.account.handle;
    return handle && !handle->isEmpty() ? *handle : m_inputs.account.displayName;
}

QString HandoffSheetState::tier() const
{
    // The badge names the way this post goes out: by hand-off, also for an account that posts by itself
    // elsewhere (a quota reached, a network that refused).
    return enumName(PlatformTier::handoff);
}

QString HandoffSheetState::photoHint() const
{
    if (!m_operations->imageClipboard() || m_photos.isEmpty())
        return {};
    // A phone pastes by touch and hands photos on through its share sheet; a computer has neither, so it
    // names its own ways.
    if (m_operations->shareSheet() && m_operations->shareSheet()->available())
        return QStringLiteral("Copy a photo with its button, then paste it in the app (touch and hold the text box, "
                              "then Paste). If the app does not take pasted photos, share them instead.");
    return QStringLiteral("Copy a photo with its button, then paste it where you write the post (click the text "
                          "box, then press Ctrl+V). If it does not take pasted photos, use Save media to Downloads "
                          "instead.");
}

QString HandoffSheetState::planNote() const
{
    const bool extensionFills = m_operations->extensionFillsHandoffs() && m_inputs.plan.extensionCanFill();
    // The wording adds bold marks around button names, so they are removed last. Without a note
    // the text stays empty.
    return extensionFills ? QString()
                          : handoffStepText(handoffWording(m_inputs.plan.note.value_or(QString()), wordingFacts()));
}

HandoffWordingFacts HandoffSheetState::wordingFacts() const
{
    HandoffWordingFacts facts;
    facts.textOnClipboard = m_textCopied;
    // The steps name the open button as the sheet offers it outside automatic posting.
    HandoffActionFacts offered = m_actionFacts;
    offered.automaticRunning = false;
    // The first row that opens the composer or the app supplies the label. If there is none, the
    // label stays empty and handoffWording leaves sentences about opening as they are.
    for (const HandoffActionRow& row : handoffActions(offered)) {
        if (row.action == HandoffAction::openCompose || row.action == HandoffAction::openApp) {
            facts.openLabel = row.label;
            break;
        }
    }
    return facts;
}

void HandoffSheetState::refreshSteps()
{
    const bool extensionFills = m_operations->extensionFillsHandoffs() && m_inputs.plan.extensionCanFill();
    const HandoffWordingFacts facts = wordingFacts();
    QList<HandoffStepRow> rows;
    const QStringList steps = handoffSteps(m_inputs.plan.stepsFor(extensionFills).steps);
    // The markers of the plan were stripped, so the steps are numbered afresh from 1.
    for (int i = 0; i < steps.size(); ++i)
        rows.append({ i + 1, handoffStepText(handoffWording(steps[i], facts)) });
    m_stepModel->setRows(rows);
}

QStringList HandoffSheetState::stepTexts() const
{
    QStringList out;
    for (const HandoffStepRow& row : m_stepModel->rows())
        out.append(row.text);
    return out;
}

void HandoffSheetState::onClipboardChanged()
{
    // An empty text would match an empty clipboard, so it never counts as copied.
    if (!m_shown || m_text.isEmpty())
        return;
    const bool holds = m_operations->clipboardHolds(m_text);
    // The clipboard signals changes that do not matter here; the steps are rebuilt when the answer
    // flips.
    if (holds == m_textCopied)
        return;
    m_textCopied = holds;
    refreshSteps();
    Q_EMIT changed();
}

QString HandoffSheetState::handoffNote() const
{
    const auto target = m_inputs.post.targetFor(m_inputs.account.id);
    return target && target->handoffNote ? *target->handoffNote : QString();
}

QString HandoffSheetState::shownAdvanceMessage() const
{
    return advancesOnReturn() ? m_advanceMessage.value_or(QString()) : QString();
}

QString HandoffSheetState::advanceButtonLabel() const
{
    // With Text and Photo as parts and index 0 copied last, the label is "Copy next: Photo". After
    // index 1 nothing follows and the label is empty.
    const int next = m_lastCopiedIndex + 1;
    if (next < 0 || next >= m_pasteItems.size())
        return {};
    return QStringLiteral("Copy next: ") + m_pasteItems[next].label;
}

bool HandoffSheetState::advanceOnReturn() const
{
    // A choice made on this sheet wins over the stored setting, which may not have been saved yet.
    if (m_advanceSetting)
        return *m_advanceSetting;
    return m_operations->advanceOnReturn();
}

void HandoffSheetState::setAdvanceOnReturn(bool on)
{
    if (!m_shown)
        return;
    // Shown at once; the stored setting follows.
    m_advanceSetting = on;
    if (!on)
        m_advanceMessage.reset();
    Q_EMIT changed();
    // The task is not awaited; a QCoro coroutine runs on after its task object is dropped.
    auto saving = m_operations->setAdvanceOnReturn(on);
    Q_UNUSED(saving);
}

void HandoffSheetState::refreshMedia()
{
    QList<HandoffMediaRow> rows;
    // Counts images and passes over other media, so the position matches m_photos. For image,
    // video, image the images get 0 and 1, and the video keeps the row's default.
    int photo = 0;
    const int photoCount = static_cast<int>(m_photos.size());
    for (const MediaAttachment& attachment : m_inputs.plan.media) {
        HandoffMediaRow row;
        row.attachment = attachment;
        if (attachment.isImage()) {
            row.photoPosition = photo;
            row.copyable = m_operations->imageClipboard();
            row.tooltip = photoCopyTooltip(photo, photoCount);
            row.copied = m_copiedPhotoIds.contains(attachment.id);
            ++photo;
        }
        rows.append(row);
    }
    m_mediaModel->setRows(rows);
}

int HandoffSheetState::pasteIndexOfPhoto(const QString& attachmentId) const
{
    for (int i = 0; i < m_pasteItems.size(); ++i) {
        if (m_pasteItems[i].kind == PasteItem::Kind::photo && m_pasteItems[i].photoId == attachmentId)
            return i;
    }
    // markCopied ignores this value, so an id without a paste item changes nothing.
    return -1;
}

void HandoffSheetState::toast(const QString& message, const QString& icon)
{
    // The operations get the first chance to show the message. If they decline, the window's toast
    // host takes it, and without a context or host no message appears.
    if (m_operations->showToast(message, icon))
        return;
    if (ToastHost* host = m_context ? ToastHost::of(m_context) : nullptr)
        host->showToast(message, icon, {}, {}, std::nullopt);
}

void HandoffSheetState::markCopied(int index)
{
    if (index < 0)
        return;
    // From here on, leaving the application counts towards the next part. The index may also move
    // back: copying part 1 by hand after part 3 makes part 2 the next one.
    m_awaitingReturn = true;
    m_lastCopiedIndex = index;
    Q_EMIT changed();
}

void HandoffSheetState::setAdvanceMessage(std::optional<QString> message)
{
    m_advanceMessage = std::move(message);
    Q_EMIT changed();
}

QCoro::Task<bool> HandoffSheetState::copy(bool quiet)
{
    QPointer<HandoffSheetState> self(this);
    if (!m_shown)
        co_return false;
    const HandoffClipboard clip = m_inputs.plan.clipboardFor(m_inputs.variant.text, true);
    // Held in the coroutine's frame, so the plain-text fallback still works if the sheet is
    // deleted during the formatted copy.
    const std::shared_ptr<HandoffOperations> operations = m_operations;
    bool copied = false;
    if (clip.html)
        copied = co_await operations->copyHtml(*clip.html, clip.text);
    // A formatted copy that failed falls back to the plain text without a word.
    if (!copied)
        operations->copyPlainText(clip.text);
    // The sheet closed during the copy. The text was handed over, so this reports true without
    // checking the clipboard or touching the sheet.
    if (!self || !self->m_shown)
        co_return true;
    // The desktop's clipboard can refuse the text; the sheet says it is there only once it is.
    if (!operations->clipboardHolds(clip.text)) {
        if (m_textCopied) {
            m_textCopied = false;
            refreshSteps();
            Q_EMIT changed();
        }
        toast(QStringLiteral("Could not put the text on the clipboard. Select it above and copy it yourself."),
            errorIcon);
        co_return false;
    }
    const bool wasCopied = m_textCopied;
    m_textCopied = true;
    if (!wasCopied)
        refreshSteps();
    Q_EMIT changed();
    // The text is part 0 only when there is one; otherwise index 0 belongs to a snippet or photo
    // that was not copied.
    if (!m_text.isEmpty())
        markCopied(0);
    if (!quiet)
        toast(QStringLiteral("Text copied. Paste it when the composer opens."), checkIcon);
    co_return true;
}

QCoro::Task<bool> HandoffSheetState::copyPhoto(MediaAttachment photo, bool quiet)
{
    QPointer<HandoffSheetState> self(this);
    if (!m_shown)
        co_return false;
    bool ok = false;
    // Without an image clipboard nothing is read: the copy could only fail.
    const std::shared_ptr<HandoffOperations> operations = m_operations;
    if (operations->imageClipboard()) {
        try {
            const QByteArray bytes = co_await operations->readMedia(photo);
            if (!self)
                co_return false;
            // A failed read throws and a refused copy returns false; both end in the same message
            // below.
            ok = co_await operations->copyImage(bytes);
        } catch (...) {
            debugPrint(QStringLiteral("Could not read the photo: ") + exceptionMessage(std::current_exception()));
            ok = false;
        }
    }
    if (!self || !self->m_shown)
        co_return ok;
    if (ok) {
        // refreshMedia reads this set to mark rows as copied, so the id goes in first.
        m_copiedPhotoIds.insert(photo.id);
        refreshMedia();
        markCopied(pasteIndexOfPhoto(photo.id));
    }
    if (!quiet) {
        if (ok)
            toast(QStringLiteral("Photo copied. Paste it in the app."), checkIcon);
        else
            toast(QStringLiteral("Could not copy the photo. Share it instead."), errorIcon);
    }
    co_return ok;
}

void HandoffSheetState::copyMedia(const QString& attachmentId)
{
    for (const MediaAttachment& photo : std::as_const(m_photos)) {
        if (photo.id == attachmentId) {
            // copyPhoto takes its own copy of the attachment, so it does not depend on this loop
            // once it suspends. An id that belongs to no photo does nothing.
            copyPhoto(photo, false);
            return;
        }
    }
}

void HandoffSheetState::copySnippet(int position)
{
    if (!m_shown || position < 0 || position >= m_inputs.plan.snippets.size())
        return;
    m_operations->copyPlainText(m_inputs.plan.snippets[position].text);
    m_copiedSnippets.insert(position);
    QList<HandoffSnippetRow> rows = m_snippetModel->rows();
    rows[position].copied = true;
    m_snippetModel->setRows(rows);
    // Snippets come after the text in the paste items: snippet 1 is part 2 when there is text and
    // part 1 when there is none.
    markCopied(snippetPasteIndex(position, !m_text.isEmpty()));
}

QCoro::Task<bool> HandoffSheetState::copyItem(int index, bool quiet)
{
    // The index must be within m_pasteItems; advance() sees to that with its loop bounds. The item
    // is copied because the list belongs to the sheet, which may go away during a wait.
    const PasteItem item = m_pasteItems.at(index);
    switch (item.kind) {
    case PasteItem::Kind::text:
        co_return co_await copy(quiet);
    case PasteItem::Kind::snippet: {
        const HandoffSnippet& snippet = m_inputs.plan.snippets.at(item.position);
        // Unlike copySnippet(), this does not move the position; advance() sets m_lastCopiedIndex
        // after each part.
        m_operations->copyPlainText(snippet.text);
        if (!quiet)
            toast(pastedPartSentence(item.label), checkIcon);
        co_return true;
    }
    case PasteItem::Kind::photo:
        co_return co_await copyPhoto(m_photos.at(item.position), quiet);
    }
    co_return false;
}

QCoro::Task<void> HandoffSheetState::advance()
{
    QPointer<HandoffSheetState> self(this);
    // One advance at a time: a return while a part is still being copied must not copy past it.
    if (!m_shown || m_advancing)
        co_return;
    m_advancing = true;
    QStringList sentences;
    // Stops at the first part that can be copied. With Text copied last, a photo that fails and a
    // second that works, the message holds the skipped sentence, then the copied one, and the
    // position ends on the second photo.
    for (int i = m_lastCopiedIndex + 1; i < m_pasteItems.size(); ++i) {
        const QString label = m_pasteItems[i].label;
        const bool copied = co_await copyItem(i, true);
        // The flag can be cleared only while the object exists; a sheet that is closed but not yet
        // deleted still gets it reset.
        if (!self || !self->m_shown) {
            if (self)
                self->m_advancing = false;
            co_return;
        }
        // Set for skipped parts too, so a part that failed is not tried again on the next return.
        m_lastCopiedIndex = i;
        if (copied) {
            sentences.append(pastedPartSentence(label));
            m_advancing = false;
            setAdvanceMessage(sentences.join(u' '));
            co_return;
        }
        sentences.append(skippedPartSentence(label));
    }
    m_advancing = false;
    // No part is left, so leaving and returning again starts no further advance. When the last
    // part itself was copied, this point is reached on the return after it.
    m_awaitingReturn = false;
    sentences.append(lastPartSentences(m_operations->imageClipboard(), !m_photos.isEmpty()));
    setAdvanceMessage(sentences.join(u' '));
}

void HandoffSheetState::onLifecycle(Qt::ApplicationState state)
{
    if (!m_shown || !advancesOnReturn())
        return;
    if (state == Qt::ApplicationActive) {
        // Becoming active counts as a return only if the application was left after a copy; other
        // activations do nothing.
        if (m_leftApp) {
            m_leftApp = false;
            advance();
        }
        return;
    }
    // Any state other than active counts as leaving, but only while a copied part waits to be
    // pasted.
    if (m_awaitingReturn)
        m_leftApp = true;
}

void HandoffSheetState::noteFirstCopy()
{
    // A message that is already there stays, so opening the network a second time does not replace
    // a later part's sentence with the first one.
    if (!m_shown || !advancesOnReturn() || m_text.isEmpty() || m_advanceMessage)
        return;
    setAdvanceMessage(
        QStringLiteral("Text copied. Paste it in the app, then come back here: the next part is copied for you."));
}

QCoro::Task<void> HandoffSheetState::openUrl(QUrl url)
{
    QPointer<HandoffSheetState> self(this);
    if (!m_shown)
        co_return;
    // The copy comes before the opening, so the text is ready to paste when the other window takes
    // over. A failed copy does not stop the opening.
    const bool copied = co_await copy(true);
    if (!self || !self->m_shown)
        co_return;
    if (copied)
        noteFirstCopy();
    // Plan links come from our adapters, yet only the web and the network's own app are opened.
    if (!planLinkOpenable(url, m_inputs.plan)) {
        toast(QStringLiteral("Could not open ") + url.toString(), errorIcon);
        co_return;
    }
    const std::shared_ptr<HandoffOperations> operations = m_operations;
    const bool opened = co_await operations->openUrl(url);
    if (!self || !self->m_shown)
        co_return;
    if (opened) {
        m_opened = true;
        // openFailure() shows its text while this address is set, so a successful try takes an
        // earlier failure away.
        m_failedAddress.reset();
    } else {
        // Nothing took it: the sheet says so and keeps the address to copy, so the person can go on.
        m_failedAddress = url;
        toast(QStringLiteral("Could not open ") + url.toString(), errorIcon);
    }
    Q_EMIT changed();
}

QCoro::Task<void> HandoffSheetState::openExtensionPage()
{
    if (!m_shown || !m_extension || !m_inputs.plan.extensionUri)
        co_return;
    co_await openThroughExtension(*m_inputs.plan.extensionUri, false);
}

std::optional<QUrl> HandoffSheetState::automaticPage() const
{
    if (!m_extension || !m_extension->fills())
        return std::nullopt;
    // An earlier attempt left a note: the person looks at the page before anything posts again.
    const auto target = m_inputs.post.targetFor(m_inputs.account.id);
    // A note made of white space alone does not hold the automatic attempt back.
    if (target && target->handoffNote && !target->handoffNote->trimmed().isEmpty())
        return std::nullopt;
    if (!m_operations->automaticPostingApplies(m_inputs.account))
        return std::nullopt;
    return automaticHandoffPage(m_inputs.plan);
}

QCoro::Task<void> HandoffSheetState::startAutomatic()
{
    if (m_automaticAsked)
        co_return;
    // Set before the first wait and even when the sheet is already closed, so a second frame
    // cannot start a second attempt.
    m_automaticAsked = true;
    if (!m_shown)
        co_return;
    if (const std::optional<QUrl> page = automaticPage())
        co_await openThroughExtension(*page, true);
}

QCoro::Task<void> HandoffSheetState::openThroughExtension(QUrl url, bool automatic)
{
    QPointer<HandoffSheetState> self(this);
    if (!m_shown || !m_extension)
        co_return;
    const bool copied = co_await copy(true);
    if (!self || !self->m_shown)
        co_return;
    if (copied)
        noteFirstCopy();
    const std::shared_ptr<HandoffOperations> operations = m_operations;
    // The fallback opener keeps the operations alive by itself and does not refer to the sheet.
    auto systemOpener = [operations](QUrl address) { return operations->openUrl(std::move(address)); };
    auto opening = automatic ? m_extension->startAutomatic(url, std::move(systemOpener))
                             : m_extension->openPage(url, false, std::move(systemOpener));
    const bool opened = co_await std::move(opening);
    // The extension object belongs to the sheet, so neither is used after the wait until the sheet
    // is known to be there.
    if (!self || !self->m_shown)
        co_return;
    if (opened) {
        m_opened = true;
        m_failedAddress.reset();
    } else {
        m_failedAddress = url;
        toast(QStringLiteral("Could not open ") + url.toString(), errorIcon);
    }
    Q_EMIT changed();
}

void HandoffSheetState::fillInAgain()
{
    if (m_shown && m_extension)
        m_extension->fillAgain();
}

QString HandoffSheetState::extensionStatus() const
{
    const auto status = m_extension ? m_extension->status() : std::nullopt;
    return status ? status->text : QString();
}

QString HandoffSheetState::extensionStatusTone() const
{
    const auto status = m_extension ? m_extension->status() : std::nullopt;
    // No status gives an empty tone, just as the text, icon and button label are empty then.
    if (!status)
        return {};
    switch (status->tone) {
    case HandoffExtensionStatus::Tone::info:
        return QStringLiteral("info");
    case HandoffExtensionStatus::Tone::success:
        return QStringLiteral("success");
    case HandoffExtensionStatus::Tone::warning:
        return QStringLiteral("warning");
    case HandoffExtensionStatus::Tone::danger:
        return QStringLiteral("danger");
    }
    return {};
}

QString HandoffSheetState::extensionStatusIcon() const
{
    const auto status = m_extension ? m_extension->status() : std::nullopt;
    return status ? status->icon : QString();
}

QString HandoffSheetState::extensionButtonLabel() const
{
    const auto status = m_extension ? m_extension->status() : std::nullopt;
    // The label doubles as the sign that filling again is possible: it is empty unless the status
    // offers it.
    return status && status->fillAgain ? QStringLiteral("Fill in again") : QString();
}

QString HandoffSheetState::openFailure() const
{
    if (!m_failedAddress)
        return {};
    const QString address = m_failedAddress->toString();
    if (m_failedAddress->scheme() == u"http" || m_failedAddress->scheme() == u"https")
        return QStringLiteral("The page could not be opened: no web browser answered on this computer. Copy the "
                              "address and open it in a browser here or on another device: ")
            + address;
    // The network name is filled in before the address is added, so percent signs in the address
    // are not taken for place markers.
    return QStringLiteral("%1 could not be opened: nothing on this computer answered. Open %1 yourself, or copy "
                          "the address: ")
               .arg(m_network)
        + address;
}

void HandoffSheetState::copyFailedAddress()
{
    if (!m_shown || !m_failedAddress)
        return;
    m_operations->copyPlainText(m_failedAddress->toString());
    toast(QStringLiteral("Address copied"), checkIcon);
}

QCoro::Task<void> HandoffSheetState::share(std::optional<QRectF> anchor)
{
    QPointer<HandoffSheetState> self(this);
    if (!m_shown || !m_operations->shareSheet())
        co_return;
    const bool copied = co_await copy(true);
    if (!self || !self->m_shown)
        co_return;
    if (copied)
        noteFirstCopy();
    const HandoffShare what = m_inputs.plan.shareFor(m_inputs.variant.text);
    QList<ShareFile> files;
    for (const MediaAttachment& attachment : what.media)
        files.append({ attachment.path, attachment.mimeType });
    // This pointer keeps the share sheet alive for the whole wait, even if the sheet state is
    // deleted meanwhile.
    const std::shared_ptr<ShareSheet> sheet = m_operations->shareSheet();
    const ShareOutcome outcome = co_await sheet->share(what.text, files, anchor);
    if (!self || !self->m_shown)
        co_return;
    // Some platforms cannot tell whether anything was shared, so an unknown outcome counts as
    // opened. Other outcomes leave the state as it was.
    if (outcome == ShareOutcome::success || outcome == ShareOutcome::unknown) {
        m_opened = true;
        Q_EMIT changed();
    }
}

QCoro::Task<void> HandoffSheetState::saveMedia()
{
    QPointer<HandoffSheetState> self(this);
    if (!m_shown)
        co_return;
    const std::shared_ptr<HandoffOperations> operations = m_operations;
    const QString folder = operations->downloadsFolder();
    // Its own copy of the list, because the loop waits between files and the sheet may be deleted
    // in the meantime.
    const MediaList media = m_inputs.plan.media;
    QList<KeptCopy> copies;
    QString failure;
    try {
        // The files are read into memory before the first one is written, so a read that fails
        // halfway leaves nothing in the folder.
        for (const MediaAttachment& attachment : media) {
            QByteArray bytes = co_await operations->readMedia(attachment);
            if (!self || !self->m_shown)
                co_return;
            copies.append({ attachmentFileName(attachment), std::move(bytes) });
        }
    } catch (...) {
        // The message is kept and shown after the check below, because the sheet may have gone by
        // the time the read failed.
        failure = QStringLiteral("Could not save the media to %1: %2")
                      .arg(folder, exceptionMessage(std::current_exception()));
    }
    if (!self || !self->m_shown)
        co_return;
    if (!failure.isEmpty()) {
        toast(failure, errorIcon);
        co_return;
    }
    try {
        const QStringList written = keepCopiesIn(folder, copies);
        // The number comes from the files written, not from the plan.
        toast(savedMediaSentence(written.size(), folder), checkIcon);
    } catch (...) {
        toast(exceptionMessage(std::current_exception()), errorIcon);
    }
}

QCoro::Task<void> HandoffSheetState::runAction(QString key, std::optional<QRectF> anchor)
{
    // A copy of the rows, so the found entry stays valid when the actions are refreshed. A key
    // whose row has gone, such as openCompose during automatic posting, does nothing.
    const auto rows = m_actionModel->rows();
    const auto found
        = std::find_if(rows.cbegin(), rows.cend(), [&](const HandoffActionRow& r) { return r.key() == key; });
    if (!m_shown || found == rows.cend())
        co_return;
    const HandoffPlan& plan = m_inputs.plan;
    switch (found->action) {
    case HandoffAction::share:
    case HandoffAction::shareWithMedia:
        co_await share(anchor);
        break;
    case HandoffAction::openCompose:
        if (plan.composeUri)
            co_await openUrl(*plan.composeUri);
        break;
    case HandoffAction::openApp:
        if (const auto link = plan.openLink())
            co_await openUrl(*link);
        break;
    case HandoffAction::saveMedia:
        co_await saveMedia();
        break;
    case HandoffAction::openExtensionPage:
        co_await openExtensionPage();
        break;
    }
}

void HandoffSheetState::act(const QString& key, const QRectF& anchor)
{
    // A rectangle without a positive width and height is passed on as no anchor.
    runAction(key, anchor.isValid() ? std::optional<QRectF>(anchor) : std::nullopt);
}

void HandoffSheetState::choose(const QString& choice)
{
    const auto named = enumFromName<HandoffChoice>(choice.toStdString());
    // A name that matches no choice ends the sheet as later, so it cannot be recorded as posted by
    // mistake.
    finish(named.value_or(HandoffChoice::later));
}

void HandoffSheetState::finish(HandoffChoice choice)
{
    // The first ending wins; a second choice, or a posted signal from the extension after it,
    // changes nothing.
    if (!m_shown)
        return;
    // Cleared before the extension closes and the signals go out, so waiting coroutines and calls
    // made from within those signals find the sheet closed.
    m_shown = false;
    // Later and Skip keep what the extension's automatic attempt left for the person.
    m_answer = HandoffAnswer { choice, choice == HandoffChoice::posted ? std::nullopt : m_extensionNote };
    if (m_extension)
        m_extension->close();
    Q_EMIT shownChanged();
    // Comes last because the waiting show() may resume right here and read the answer, which must
    // be complete by then.
    Q_EMIT finished();
}

void HandoffSheetState::letGo()
{
    if (!m_shown)
        return;
    // Ends the sheet without setting an answer, so show() returns none, as it does for a sheet
    // that was destroyed.
    m_shown = false;
    if (m_extension)
        m_extension->close();
    Q_EMIT shownChanged();
    Q_EMIT finished();
}

MediaThumbView HandoffMediaRow::view() const
{
    return mediaThumbView(attachment, sheetThumbSize, false);
}

} // namespace pelmora

#include "moc_handoff_sheet_state.cpp"
