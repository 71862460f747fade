#pragma once

// The poll and quiz editor: a poll of two to four answers, a quiz with one answer marked correct and an
// optional explanation, or an image poll whose answers are captions of the post's images. The post's own
// text is the question. Nothing reaches the post before "Done" or "Remove poll".

#include "editor_rules.h"
#include "model/platform_descriptor.h"
#include "model/poll.h"
#include "state/composer/composer_notifier.h"
#include "state/composer/composer_previews_notifier.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace pelmora {

/// The editor's own choice of kind; an image poll is a poll with image answers.
enum class PollEditorKind { poll, quiz, imagePoll };

/// The editor's fields and the rules they follow, from opening to closing.
struct PollForm {
    static constexpr int fewestAnswers = 2;
    static constexpr int mostAnswers = 4;
    static constexpr int pollAnswerLength = 65;
    static constexpr int quizAnswerLength = 80;
    static constexpr int explanationLength = 500;

    PollEditorKind kind = PollEditorKind::poll;
    /// Never fewer than two.
    QStringList answers { QString(), QString() };
    QString explanation;
    std::optional<int> correct;
    PollRules rules;
    /// The post's images and GIFs.
    int imageCount = 0;

    /// The form for the post's poll (or none) under these rules.
    static PollForm open(const std::optional<PostPoll>& poll, const PollRules& rules, int imageCount);
    /// The rules take image polls and the post has at least two images.
    bool imagePollPossible() const;
    /// The longest answer in grapheme clusters; none without a limit.
    std::optional<int> maxLength() const;
    /// Adding and removing answers is for polls and quizzes; an image poll has one answer per image.
    bool canAdd() const;
    bool canRemove() const;

    void setKind(PollEditorKind next);
    /// Stores the text cut to the limit in whole clusters (an answer field refuses input beyond it).
    void setAnswer(int index, const QString& text);
    void setExplanation(const QString& text);
    void addAnswer();
    /// A correct answer before the removed one stays, the removed one is cleared, one after moves down.
    void removeAnswer(int index);
    bool valid() const;
    /// What "Done" answers: the trimmed answers in order, blank ones kept as empty texts.
    PostPoll result() const;
    /// What "Remove poll" answers: no options, a plain poll, no correct answer, no explanation.
    static PostPoll removalMarker();
};

/// The poll editor's state for QML, over the composer and its previews: opens from the post's poll, and
/// stores its answer with the composer's `setPoll`.
class PollEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(pelmora::ComposerNotifier* composer READ composer WRITE setComposer NOTIFY sourcesChanged)
    Q_PROPERTY(pelmora::ComposerPreviewsNotifier* previews READ previews WRITE setPreviews NOTIFY sourcesChanged)
    Q_PROPERTY(QString goesTo READ goesTo NOTIFY opened)
    Q_PROPERTY(QString note READ note NOTIFY opened)
    /// "Remove poll" shows when the editor opened on a poll.
    Q_PROPERTY(bool removeShown READ removeShown NOTIFY opened)
    /// 0 poll, 1 quiz, 2 image poll.
    Q_PROPERTY(int kind READ kind NOTIFY formChanged)
    /// [{kind, label, icon, selected, enabled, tooltip}] in order; "Image poll" only when the rules take them.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY formChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY formChanged)
    Q_PROPERTY(int answerCount READ answerCount NOTIFY formChanged)
    /// [{label, text, counter, removable}] per answer; counter is empty without a limit.
    Q_PROPERTY(QVariantList answers READ answers NOTIFY formChanged)
    Q_PROPERTY(bool addShown READ addShown NOTIFY formChanged)
    Q_PROPERTY(bool quiz READ quiz NOTIFY formChanged)
    /// The correct answer of a quiz; -1 for none.
    Q_PROPERTY(int correctIndex READ correctIndex NOTIFY formChanged)
    Q_PROPERTY(QString explanation READ explanation NOTIFY formChanged)
    Q_PROPERTY(QString explanationCounter READ explanationCounter NOTIFY formChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY formChanged)

public:
    explicit PollEditorModel(QObject* parent = nullptr);

    ComposerNotifier* composer() const { return m_composer; }
    void setComposer(ComposerNotifier* composer);
    ComposerPreviewsNotifier* previews() const { return m_previews; }
    void setPreviews(ComposerPreviewsNotifier* previews);

    /// Reads the post's poll, the chosen networks' rules and the image count once.
    Q_INVOKABLE void open();
    Q_INVOKABLE void setKind(int kind);
    Q_INVOKABLE void setAnswer(int index, const QString& text);
    Q_INVOKABLE void addAnswer();
    Q_INVOKABLE void removeAnswer(int index);
    Q_INVOKABLE void setCorrect(int index);
    Q_INVOKABLE void setExplanation(const QString& text);
    /// Stores the poll; false, storing nothing, while the form is not valid.
    Q_INVOKABLE bool done();
    /// Takes the poll off the post.
    Q_INVOKABLE void remove();

    const PollForm& form() const { return m_form; }
    QString goesTo() const;
    QString note() const { return m_form.rules.notes.value_or(QString()); }
    bool removeShown() const { return m_hadPoll; }
    int kind() const { return int(m_form.kind); }
    QVariantList segments() const;
    QString hint() const;
    int answerCount() const { return int(m_form.answers.size()); }
    QVariantList answers() const;
    bool addShown() const { return m_form.canAdd(); }
    bool quiz() const { return m_form.kind == PollEditorKind::quiz; }
    int correctIndex() const { return m_form.correct.value_or(-1); }
    QString explanation() const { return m_form.explanation; }
    QString explanationCounter() const;
    bool valid() const { return m_form.valid(); }

Q_SIGNALS:
    void sourcesChanged();
    void opened();
    void formChanged();

private:
    QPointer<ComposerNotifier> m_composer;
    QPointer<ComposerPreviewsNotifier> m_previews;
    QString m_networks;
    bool m_hadPoll = false;
    PollForm m_form;
};

} // namespace pelmora
