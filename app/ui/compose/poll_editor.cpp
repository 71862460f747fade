/*
 * Edits a poll in a private copy and writes it to the composer only at the end. PollForm holds the
 * fields and their rules; PollEditorModel wraps one form for QML. open() has to run first: it
 * takes the poll, limits and photo count from the composer and previews, and later changes there
 * do not reach the form until it runs again. Edits pass through the model, which emits
 * formChanged() so that the derived properties are read again. done() stores the form if it is
 * valid, and remove() clears the poll.
 */
#include "poll_editor.h"

#include "characters/graphemes.h"

#include <QVariantMap>

#include <algorithm>

namespace pelmora {

namespace {

/// The text cut to `limit` whole grapheme clusters.
QString clippedToClusters(const QString& text, std::optional<int> limit)
{
    if (!limit)
        return text;
    const QList<qsizetype> bounds = graphemeBoundaries(text);
    // bounds holds 0 and the end of each cluster: more than limit + 1 entries means too long.
    if (bounds.size() <= *limit + 1)
        return text;
    // With a limit of 2 and three clusters, bounds has 4 entries, more than 3, so the cut falls at
    // bounds.at(2), the end of the second cluster. Cutting by QChar count instead could split a
    // surrogate pair or a joined emoji.
    return text.left(bounds.at(*limit));
}

bool blankAnswer(const QString& text)
{
    return text.trimmed().isEmpty();
}

int answerClusters(const QString& text)
{
    return int(graphemeCount(text));
}

} // namespace

PollForm PollForm::open(const std::optional<PostPoll>& poll, const PollRules& rules, int imageCount)
{
    PollForm form;
    form.rules = rules;
    form.imageCount = imageCount;
    if (!poll)
        return form;
    // imageOptions is tested first because result() stores an image poll with the plain poll kind;
    // testing the kind first would reopen it as an ordinary poll.
    form.kind = poll->imageOptions     ? PollEditorKind::imagePoll
        : poll->kind == PollKind::quiz ? PollEditorKind::quiz
                                       : PollEditorKind::poll;
    form.answers = poll->options;
    // Keeps the lower bound of two answers that canRemove() also guards, even when the stored poll
    // has fewer options.
    while (form.answers.size() < fewestAnswers)
        form.answers.append(QString());
    form.explanation = poll->explanation.value_or(QString());
    // Taken over without a range check; valid() refuses an index that lies outside the answers.
    if (poll->correctIndex)
        form.correct = int(*poll->correctIndex);
    // The kind is already set, but this call fits the captions to the images the post has now:
    // four stored captions with three images lose the last one. It needs imageCount and answers
    // filled in before it.
    if (form.kind == PollEditorKind::imagePoll)
        form.setKind(PollEditorKind::imagePoll);
    return form;
}

bool PollForm::imagePollPossible() const
{
    return rules.imageOptions && imageCount >= 2;
}

std::optional<int> PollForm::maxLength() const
{
    switch (kind) {
    case PollEditorKind::poll:
        return pollAnswerLength;
    case PollEditorKind::quiz:
        return quizAnswerLength;
    case PollEditorKind::imagePoll:
        break;
    }
    // A limit of zero or less means none, so captions are then neither cut nor checked for length.
    if (rules.imageOptionMaxLength > 0)
        return rules.imageOptionMaxLength;
    return std::nullopt;
}

bool PollForm::canAdd() const
{
    return kind != PollEditorKind::imagePoll && answers.size() < mostAnswers;
}

bool PollForm::canRemove() const
{
    return kind != PollEditorKind::imagePoll && answers.size() > fewestAnswers;
}

void PollForm::setKind(PollEditorKind next)
{
    // Texts are not cut again for the new kind. A quiz answer of 70 clusters stays whole when
    // switching to a poll, and valid() is false until it is shortened to 65.
    kind = next;
    if (kind != PollEditorKind::imagePoll)
        return;
    // One caption per image, two to four of them, whatever the rules' own counts say.
    const int wanted = std::clamp(imageCount, fewestAnswers, mostAnswers);
    while (answers.size() < wanted)
        answers.append(QString());
    // Captions dropped here do not return when the kind changes back. A correct index may then
    // point past the end: with index 3 and two images, a switch back to quiz stays invalid until
    // another answer is marked.
    while (answers.size() > wanted)
        answers.removeLast();
}

void PollForm::setAnswer(int index, const QString& text)
{
    if (index < 0 || index >= answers.size())
        return;
    answers[index] = clippedToClusters(text, maxLength());
}

void PollForm::setExplanation(const QString& text)
{
    explanation = clippedToClusters(text, explanationLength);
}

void PollForm::addAnswer()
{
    if (canAdd())
        answers.append(QString());
}

void PollForm::removeAnswer(int index)
{
    if (!canRemove() || index < 0 || index >= answers.size())
        return;
    answers.removeAt(index);
    if (!correct)
        return;
    // Keeps the mark on the same answer as the list shifts. With index 2 marked, removing 0 makes
    // it 1, removing 2 clears it, and removing 3 leaves it at 2.
    if (*correct == index)
        correct.reset();
    else if (*correct > index)
        *correct -= 1;
}

bool PollForm::valid() const
{
    // Two filled answers are enough, wherever they stand: "Yes", an empty text and "No" pass.
    const auto filled
        = std::count_if(answers.cbegin(), answers.cend(), [](const QString& a) { return !blankAnswer(a); });
    if (filled < 2)
        return false;
    // Lengths are measured on trimmed text because result() stores it trimmed; spaces at the ends
    // do not count against the limit.
    if (const std::optional<int> limit = maxLength()) {
        for (const QString& answer : answers) {
            if (answerClusters(answer.trimmed()) > *limit)
                return false;
        }
    }
    if (kind != PollEditorKind::quiz)
        return true;
    // The range tests must stand before at(), which may not be called with an index outside the
    // list. The explanation is checked only here since result() leaves it out for other kinds.
    return correct && *correct >= 0 && *correct < answers.size() && !blankAnswer(answers.at(*correct))
        && answerClusters(explanation.trimmed()) <= explanationLength;
}

PostPoll PollForm::result() const
{
    PostPoll poll;
    // Blank answers keep their place, because dropping one would shift the later answers away from
    // correctIndex.
    for (const QString& answer : answers)
        poll.options.append(answer.trimmed());
    poll.kind = kind == PollEditorKind::quiz ? PollKind::quiz : PollKind::poll;
    // A mark or explanation left in the form from an earlier quiz choice stays out of a poll or
    // image poll.
    if (kind == PollEditorKind::quiz) {
        if (correct)
            poll.correctIndex = *correct;
        if (!blankAnswer(explanation))
            poll.explanation = explanation.trimmed();
    }
    poll.imageOptions = kind == PollEditorKind::imagePoll;
    return poll;
}

PostPoll PollForm::removalMarker()
{
    return PostPoll {};
}

PollEditorModel::PollEditorModel(QObject* parent)
    : QObject(parent)
{ }

void PollEditorModel::setComposer(ComposerNotifier* composer)
{
    if (composer == m_composer)
        return;
    m_composer = composer;
    Q_EMIT sourcesChanged();
}

void PollEditorModel::setPreviews(ComposerPreviewsNotifier* previews)
{
    if (previews == m_previews)
        return;
    m_previews = previews;
    Q_EMIT sourcesChanged();
}

void PollEditorModel::open()
{
    const ComposerNotifier* composer = m_composer;
    // Without a composer the previous form stays and no signal is sent. Missing previews do not
    // stop the opening; the inputs are then worked out from an empty list.
    if (!composer)
        return;
    const QList<TargetPreview> previews = m_previews ? m_previews->previews() : QList<TargetPreview>();
    const ComposerState& state = composer->state();
    const PollEditorInputs inputs = pollEditorInputs(state, previews);
    m_networks = inputs.networkWords;
    m_hadPoll = state.poll.has_value();
    m_form = PollForm::open(state.poll, inputs.limits, inputs.photoCount);
    // Both signals are needed: goesTo, note and removeShown listen to opened(), the form's
    // properties to formChanged(). They come after the last assignment so that bindings read the
    // new form as a whole.
    Q_EMIT opened();
    Q_EMIT formChanged();
}

void PollEditorModel::setKind(int kind)
{
    // The upper bound relies on imagePoll being the last enumerator; a kind added after it would
    // be refused here.
    if (kind < 0 || kind > int(PollEditorKind::imagePoll))
        return;
    const auto next = PollEditorKind(kind);
    if (next == PollEditorKind::imagePoll && !m_form.imagePollPossible())
        return;
    m_form.setKind(next);
    Q_EMIT formChanged();
}

void PollEditorModel::setAnswer(int index, const QString& text)
{
    // A field that writes back the text it was given causes no signal. Text beyond the limit
    // differs from the stored one, so formChanged() fires even when the cut result is the same as
    // before.
    if (index < 0 || index >= m_form.answers.size() || m_form.answers.at(index) == text)
        return;
    m_form.setAnswer(index, text);
    Q_EMIT formChanged();
}

void PollEditorModel::addAnswer()
{
    m_form.addAnswer();
    Q_EMIT formChanged();
}

void PollEditorModel::removeAnswer(int index)
{
    m_form.removeAnswer(index);
    Q_EMIT formChanged();
}

void PollEditorModel::setCorrect(int index)
{
    if (index < 0 || index >= m_form.answers.size())
        return;
    // Kept whatever the kind is, so a mark survives a switch to poll and back.
    m_form.correct = index;
    Q_EMIT formChanged();
}

void PollEditorModel::setExplanation(const QString& text)
{
    if (text == m_form.explanation)
        return;
    m_form.setExplanation(text);
    Q_EMIT formChanged();
}

bool PollEditorModel::done()
{
    if (!m_form.valid() || !m_composer)
        return false;
    m_composer->setPoll(m_form.result());
    return true;
}

void PollEditorModel::remove()
{
    if (m_composer)
        m_composer->setPoll(std::nullopt);
}

QString PollEditorModel::goesTo() const
{
    return QStringLiteral("Goes to ") + m_networks
        + QStringLiteral("; other networks get the post without it. Your post text is the question.");
}

QVariantList PollEditorModel::segments() const
{
    QVariantList list;
    const auto segment
        = [&](PollEditorKind kind, const QString& label, const QString& icon, bool enabled, const QString& tooltip) {
              list.append(QVariantMap { { QStringLiteral("kind"), int(kind) }, { QStringLiteral("label"), label },
                  { QStringLiteral("icon"), icon }, { QStringLiteral("selected"), m_form.kind == kind },
                  { QStringLiteral("enabled"), enabled }, { QStringLiteral("tooltip"), tooltip } });
          };
    segment(PollEditorKind::poll, QStringLiteral("Poll"), QStringLiteral("poll"), true, QString());
    segment(PollEditorKind::quiz, QStringLiteral("Quiz"), QStringLiteral("quiz"), true, QString());
    if (m_form.rules.imageOptions) {
        // The same test guards setKind(), so a disabled segment cannot be chosen by calling the
        // model directly either.
        const bool possible = m_form.imagePollPossible();
        segment(PollEditorKind::imagePoll, QStringLiteral("Image poll"), QStringLiteral("image"), possible,
            possible ? QString()
                     : QStringLiteral("Attach ") + QString::number(m_form.rules.minOptions) + QStringLiteral(" to ")
                    + QString::number(m_form.rules.maxOptions) + QStringLiteral(" images to the post first"));
    }
    return list;
}

QString PollEditorModel::hint() const
{
    switch (m_form.kind) {
    case PollEditorKind::quiz:
        return QStringLiteral("Pick the correct answer with the circle next to it.");
    case PollEditorKind::imagePoll:
        return QStringLiteral("Each answer is one of the post's images, in order.");
    case PollEditorKind::poll:
        break;
    }
    return {};
}

QVariantList PollEditorModel::answers() const
{
    QVariantList list;
    const std::optional<int> limit = m_form.maxLength();
    const bool image = m_form.kind == PollEditorKind::imagePoll;
    const bool removable = m_form.canRemove();
    for (qsizetype i = 0; i < m_form.answers.size(); ++i) {
        const QString& text = m_form.answers.at(i);
        const QString number = QString::number(i + 1);
        list.append(QVariantMap { { QStringLiteral("label"),
                                      image ? QString(QStringLiteral("Caption for image ") + number)
                                            : QString(QStringLiteral("Answer ") + number) },
            { QStringLiteral("text"), text },
            { QStringLiteral("counter"),
                limit ? QString(QString::number(answerClusters(text)) + u'/' + QString::number(*limit)) : QString() },
            { QStringLiteral("removable"), removable } });
    }
    return list;
}

QString PollEditorModel::explanationCounter() const
{
    return QString::number(answerClusters(m_form.explanation)) + u'/' + QString::number(PollForm::explanationLength);
}

} // namespace pelmora

#include "moc_poll_editor.cpp"
