#pragma once

#include "handoff_extension_fill.h"
#include "handoff_rules.h"
#include "platform/share_sheet.h"
#include "platform/ui_bridge.h"
#include "state/handoff/handoff_operations.h"
#include "state/keyed_list_model.h"
#include "widgets/post_card.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelmora {

/// What a hand-off sheet shows.
struct HandoffSheetInputs {
    HandoffPlan plan;
    ConnectedAccount account;
    Post post;
    PostVariant variant;
};

struct HandoffSnippetRow {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)
    Q_PROPERTY(bool copied MEMBER copied CONSTANT)
    Q_PROPERTY(QString buttonLabel READ buttonLabel CONSTANT)
    Q_PROPERTY(int position MEMBER position CONSTANT)

public:
    int position = 0;
    QString label;
    QString text;
    bool copied = false;

    QString buttonLabel() const { return snippetCopyLabel(label, copied); }
    friend bool operator==(const HandoffSnippetRow&, const HandoffSnippetRow&) = default;
};

class HandoffSnippetModel : public KeyedRows<HandoffSnippetRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const HandoffSnippetRow& row) const override { return QString::number(row.position); }
    bool sameRow(const HandoffSnippetRow& a, const HandoffSnippetRow& b) const override { return a == b; }
};

struct HandoffMediaRow {
    Q_GADGET
    Q_PROPERTY(QString attachmentId READ attachmentId CONSTANT)
    Q_PROPERTY(pelmora::MediaThumbView view READ view CONSTANT)
    Q_PROPERTY(bool copyable MEMBER copyable CONSTANT)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT)
    Q_PROPERTY(bool copied MEMBER copied CONSTANT)

public:
    MediaAttachment attachment;
    /// Its position among the photos; -1 for videos and sounds.
    int photoPosition = -1;
    bool copyable = false;
    QString tooltip;
    bool copied = false;

    QString attachmentId() const { return attachment.id; }
    pelmora::MediaThumbView view() const;
};

class HandoffMediaModel : public KeyedRows<HandoffMediaRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const HandoffMediaRow& row) const override { return row.attachment.id; }
    bool sameRow(const HandoffMediaRow& a, const HandoffMediaRow& b) const override;
};

struct HandoffStepRow {
    Q_GADGET
    Q_PROPERTY(int number MEMBER number CONSTANT)
    Q_PROPERTY(QString text MEMBER text CONSTANT)

public:
    int number = 1;
    QString text;
    friend bool operator==(const HandoffStepRow&, const HandoffStepRow&) = default;
};

class HandoffStepModel : public KeyedRows<HandoffStepRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const HandoffStepRow& row) const override { return QString::number(row.number); }
    bool sameRow(const HandoffStepRow& a, const HandoffStepRow& b) const override { return a == b; }
};

class HandoffActionModel : public KeyedRows<HandoffActionRow> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const HandoffActionRow& row) const override { return row.key(); }
    bool sameRow(const HandoffActionRow& a, const HandoffActionRow& b) const override { return a == b; }
};

class HandoffPasteModel : public KeyedRows<PasteItem> {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using KeyedRows::KeyedRows;
    using KeyedRows::setRows;

protected:
    QString keyOf(const PasteItem& row) const override { return row.key(); }
    bool sameRow(const PasteItem& a, const PasteItem& b) const override { return a == b; }
};

/// Everything the hand-off sheet decides: the parts to paste and their copies, the steps, the links and
/// the share sheet, advancing to the next part when the person comes back, and the answer. The sheet is
/// shown from construction until it is answered or let go; every asynchronous step checks that it still
/// is before it changes anything or shows a toast.
class HandoffSheetState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made for each hand-off")
    Q_PROPERTY(QQuickItem* context READ context WRITE setContext NOTIFY contextChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString platformId READ platformId CONSTANT)
    Q_PROPERTY(QString networkName READ networkName CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString accountLine READ accountLine CONSTANT)
    Q_PROPERTY(QString tier READ tier CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(QString textShown READ textShown CONSTANT)
    Q_PROPERTY(bool textCopied READ textCopied NOTIFY changed)
    Q_PROPERTY(QString copyTextLabel READ copyTextLabel NOTIFY changed)
    Q_PROPERTY(bool opened READ opened NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel* pasteItems READ pasteItems CONSTANT)
    Q_PROPERTY(QAbstractItemModel* snippets READ snippets CONSTANT)
    Q_PROPERTY(QAbstractItemModel* media READ media CONSTANT)
    Q_PROPERTY(QAbstractItemModel* steps READ steps CONSTANT)
    Q_PROPERTY(QAbstractItemModel* actions READ actions CONSTANT)
    Q_PROPERTY(QString photoHint READ photoHint CONSTANT)
    Q_PROPERTY(QString planNote READ planNote NOTIFY changed)
    Q_PROPERTY(QString handoffNote READ handoffNote CONSTANT)
    /// The callout about the next part: empty unless advancing on return is on.
    Q_PROPERTY(QString advanceMessage READ shownAdvanceMessage NOTIFY changed)
    /// "Copy next: <label>", or empty when no part is left.
    Q_PROPERTY(QString advanceButtonLabel READ advanceButtonLabel NOTIFY changed)
    Q_PROPERTY(bool showsAdvanceSwitch READ showsAdvanceSwitch CONSTANT)
    Q_PROPERTY(bool advanceOnReturn READ advanceOnReturn NOTIFY changed)
    Q_PROPERTY(QUrl mediaFolder READ mediaFolder CONSTANT)
    /// The callout of an address that could not be opened, with the way on; empty once one opened.
    Q_PROPERTY(QString openFailure READ openFailure NOTIFY changed)
    /// The browser extension's progress on the page it fills; empty while no job was sent.
    Q_PROPERTY(QString extensionStatus READ extensionStatus NOTIFY changed)
    /// "info", "success", "warning" or "danger".
    Q_PROPERTY(QString extensionStatusTone READ extensionStatusTone NOTIFY changed)
    Q_PROPERTY(QString extensionStatusIcon READ extensionStatusIcon NOTIFY changed)
    /// "Fill in again", or empty when it is not offered.
    Q_PROPERTY(QString extensionButtonLabel READ extensionButtonLabel NOTIFY changed)

public:
    HandoffSheetState(
        HandoffSheetInputs inputs, std::shared_ptr<HandoffOperations> operations, QObject* parent = nullptr);
    ~HandoffSheetState() override;

    QQuickItem* context() const { return m_context; }
    void setContext(QQuickItem* context);
    bool shown() const { return m_shown; }
    QString platformId() const { return m_inputs.plan.platformId; }
    const QString& networkName() const { return m_network; }
    QString title() const { return QStringLiteral("Finish on ") + m_network; }
    QString accountLine() const;
    QString tier() const;
    const QString& text() const { return m_text; }
    QString textShown() const { return m_text.isEmpty() ? QStringLiteral("(no text)") : m_text; }
    bool textCopied() const { return m_textCopied; }
    QString copyTextLabel() const { return m_textCopied ? QStringLiteral("Copied") : QStringLiteral("Copy text"); }
    /// The steps as shown, one per row.
    QStringList stepTexts() const;
    bool opened() const { return m_opened; }
    QString openFailure() const;
    /// The address that could not be opened last, while none opened since.
    const std::optional<QUrl>& failedAddress() const { return m_failedAddress; }
    QAbstractItemModel* pasteItems() const { return m_pasteModel.get(); }
    QAbstractItemModel* snippets() const { return m_snippetModel.get(); }
    QAbstractItemModel* media() const { return m_mediaModel.get(); }
    QAbstractItemModel* steps() const { return m_stepModel.get(); }
    QAbstractItemModel* actions() const { return m_actionModel.get(); }
    QString photoHint() const;
    QString planNote() const;
    QString handoffNote() const;
    const std::optional<QString>& advanceMessage() const { return m_advanceMessage; }
    QString shownAdvanceMessage() const;
    QString advanceButtonLabel() const;
    bool showsAdvanceSwitch() const { return m_pasteItems.size() >= 2; }
    bool advanceOnReturn() const;
    bool advancesOnReturn() const { return advanceOnReturn() && m_pasteItems.size() >= 2; }
    QUrl mediaFolder() const { return m_operations->mediaFolder(); }
    int lastCopiedIndex() const { return m_lastCopiedIndex; }
    bool awaitingReturn() const { return m_awaitingReturn; }
    const QList<PasteItem>& pasteItemList() const { return m_pasteItems; }
    const QList<HandoffActionRow>& actionRows() const { return m_actionModel->rows(); }
    QString extensionStatus() const;
    QString extensionStatusTone() const;
    QString extensionStatusIcon() const;
    QString extensionButtonLabel() const;
    /// The extension's part of the sheet; none without a paired extension that can fill this plan.
    HandoffExtensionFill* extensionFill() const { return m_extension.get(); }
    /// The answer once the person gave one.
    const std::optional<HandoffAnswer>& answer() const { return m_answer; }

    /// "Copy text": true once the text is on the clipboard.
    QCoro::Task<bool> copy(bool quiet = false);
    /// The clipboard changed: the text is marked copied only while the clipboard holds it.
    void onClipboardChanged();
    /// A photo's copy button.
    QCoro::Task<bool> copyPhoto(MediaAttachment photo, bool quiet = false);
    /// A snippet row's copy button.
    void copySnippet(int position);
    /// Copies the next part ("Copy next: …", or the person came back).
    QCoro::Task<void> advance();
    /// An action row by its key, anchored at the pressed button (window coordinates).
    QCoro::Task<void> runAction(QString key, std::optional<QRectF> anchor = std::nullopt);
    QCoro::Task<void> openUrl(QUrl url);
    /// The extension's page: opened in the paired browser's program with the job sent.
    QCoro::Task<void> openExtensionPage();
    /// After the sheet's first frame, once: when the extension may post this hand-off by itself, it opens the
    /// page for automatic posting.
    QCoro::Task<void> startAutomatic();
    /// The page automatic posting would open; none when it does not apply (a note of an earlier attempt, the
    /// person's settings, another account of the network, a plan without a page the extension fills).
    std::optional<QUrl> automaticPage() const;
    /// The sheet's first frame is on screen.
    void onFirstFrame();
    QCoro::Task<void> share(std::optional<QRectF> anchor);
    QCoro::Task<void> saveMedia();
    /// A new application state.
    void onLifecycle(Qt::ApplicationState state);

    Q_INVOKABLE void copyText() { copy(false); }
    Q_INVOKABLE void copyMedia(const QString& attachmentId);
    Q_INVOKABLE void copySnippetAt(int position) { copySnippet(position); }
    Q_INVOKABLE void copyNext() { advance(); }
    /// The open failure's "Copy address": the address goes on the clipboard in place of the text.
    Q_INVOKABLE void copyFailedAddress();
    Q_INVOKABLE void act(const QString& key, const QRectF& anchor);
    Q_INVOKABLE void setAdvanceOnReturn(bool on);
    /// "I posted it", "Later", "Skip": "posted", "later" or "skip".
    Q_INVOKABLE void choose(const QString& choice);
    /// Closed without a choice: later, without a note.
    Q_INVOKABLE void dismiss() { finish(HandoffChoice::later); }
    /// The sheet went away without an answer (its window closed): nothing more happens on it.
    Q_INVOKABLE void letGo();
    /// The status callout's "Fill in again".
    Q_INVOKABLE void fillInAgain();

Q_SIGNALS:
    void contextChanged();
    void shownChanged();
    void changed();
    /// The person answered; `answer()` holds it.
    void finished();

private:
    QCoro::Task<bool> copyItem(int index, bool quiet);
    void markCopied(int index);
    void noteFirstCopy();
    void setAdvanceMessage(std::optional<QString> message);
    void toast(const QString& message, const QString& icon);
    void finish(HandoffChoice choice);
    void refreshMedia();
    void refreshSteps();
    void refreshActions();
    void watchFirstFrame();
    QCoro::Task<void> openThroughExtension(QUrl url, bool automatic);
    HandoffWordingFacts wordingFacts() const;
    int pasteIndexOfPhoto(const QString& attachmentId) const;

    HandoffSheetInputs m_inputs;
    std::shared_ptr<HandoffOperations> m_operations;
    QString m_network;
    QString m_text;
    MediaList m_photos;
    QList<PasteItem> m_pasteItems;
    QPointer<QQuickItem> m_context;
    bool m_shown = true;
    bool m_textCopied = false;
    bool m_opened = false;
    std::optional<QUrl> m_failedAddress;
    QSet<QString> m_copiedPhotoIds;
    QSet<int> m_copiedSnippets;
    int m_lastCopiedIndex = -1;
    bool m_awaitingReturn = false;
    bool m_leftApp = false;
    bool m_advancing = false;
    std::optional<QString> m_advanceMessage;
    std::optional<bool> m_advanceSetting;
    std::optional<HandoffAnswer> m_answer;
    std::unique_ptr<HandoffPasteModel> m_pasteModel;
    std::unique_ptr<HandoffSnippetModel> m_snippetModel;
    std::unique_ptr<HandoffMediaModel> m_mediaModel;
    std::unique_ptr<HandoffStepModel> m_stepModel;
    std::unique_ptr<HandoffActionModel> m_actionModel;
    HandoffActionFacts m_actionFacts;
    std::unique_ptr<HandoffExtensionFill> m_extension;
    bool m_automaticAsked = false;
    /// The note the extension's last automatic attempt left for the target.
    std::optional<QString> m_extensionNote;
};

} // namespace pelmora
