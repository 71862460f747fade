#include "emoji_targets.h"

#include "characters/emoji_catalog.h"
#include "characters/text_insertion.h"
#include "state/settings_notifier.h"

#include <QQmlEngine>

namespace pelmora {

qsizetype resolveEmojiTarget(const QList<EmojiTargetCandidate>& fields, const void* route)
{
    qsizetype firstDefault = -1;
    qsizetype first = -1;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields[i].route != route)
            continue;
        if (fields[i].hasHadFocus)
            return i;
        if (fields[i].defaultTarget && firstDefault < 0)
            firstDefault = i;
        if (first < 0)
            first = i;
    }
    return firstDefault >= 0 ? firstDefault : first;
}

const QQuickItem* emojiRouteOf(const QQuickItem* item)
{
    const QQuickItem* top = item;
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->inherits("QQuickPopupItem"))
            return at;
        top = at;
    }
    return top;
}

EmojiTargetField::EmojiTargetField(QObject* parent)
    : QObject(parent)
{
    EmojiTargets::instance()->add(this);
}

EmojiTargetField::~EmojiTargetField()
{
    EmojiTargets::instance()->remove(this);
}

void EmojiTargetField::setField(QQuickItem* field)
{
    if (m_field == field)
        return;
    QObject::disconnect(m_focus);
    m_field = field;
    if (field)
        m_focus = connect(field, &QQuickItem::activeFocusChanged, this, &EmojiTargetField::focusChanged);
    Q_EMIT fieldChanged();
}

void EmojiTargetField::focusChanged()
{
    if (!m_field || !m_field->hasActiveFocus())
        return;
    m_hasHadFocus = true;
    EmojiTargets::instance()->moveToFront(this);
}

EmojiTargets* EmojiTargets::instance()
{
    static EmojiTargets* targets = new EmojiTargets();
    return targets;
}

EmojiTargets* EmojiTargets::create(QQmlEngine*, QJSEngine*)
{
    QQmlEngine::setObjectOwnership(instance(), QQmlEngine::CppOwnership);
    return instance();
}

void EmojiTargets::add(EmojiTargetField* field)
{
    m_fields.append(field);
}

void EmojiTargets::remove(EmojiTargetField* field)
{
    m_fields.removeAll(field);
}

void EmojiTargets::moveToFront(EmojiTargetField* field)
{
    m_fields.removeAll(field);
    m_fields.prepend(field);
}

EmojiTargetField* EmojiTargets::targetFor(const QQuickItem* button) const
{
    if (!button)
        return nullptr;
    QList<EmojiTargetCandidate> candidates;
    candidates.reserve(m_fields.size());
    for (const EmojiTargetField* f : m_fields)
        candidates.append({ f->m_field ? emojiRouteOf(f->m_field) : nullptr, f->m_hasHadFocus, f->m_defaultTarget });
    const qsizetype at = resolveEmojiTarget(candidates, emojiRouteOf(button));
    return at >= 0 ? m_fields[at] : nullptr;
}

bool EmojiTargets::insert(QQuickItem* button, const QString& text)
{
    EmojiTargetField* target = targetFor(button);
    QQuickItem* field = target ? target->field() : nullptr;
    if (!field)
        return false;
    const EditingValue before { field->property("text").toString(), field->property("selectionStart").toInt(),
        field->property("selectionEnd").toInt() };
    const EditingValue after = valueWithInserted(before, text);
    // The edit goes through the field's own remove and insert, so that its undo history keeps it.
    const qsizetype start = after.selectionStart - text.size();
    const qsizetype removed = before.text.size() + text.size() - after.text.size();
    if (removed > 0)
        QMetaObject::invokeMethod(field, "remove", Q_ARG(int, int(start)), Q_ARG(int, int(start + removed)));
    QMetaObject::invokeMethod(field, "insert", Q_ARG(int, int(start)), Q_ARG(QString, text));
    if (field->property("text").toString() != after.text)
        field->setProperty("text", after.text); // a field that filters its input: show what the post holds
    field->setProperty("cursorPosition", int(after.selectionStart));
    Q_EMIT target->textInserted(field->property("text").toString());
    return true;
}

bool EmojiTargets::pick(QQuickItem* button, const QString& text, SettingsNotifier* settings)
{
    if (!insert(button, text))
        return false;
    if (settings) {
        auto saving = settings->update([text](const AppSettings& current) {
            AppSettings out = current;
            out.emojiRecents = withRecentEmoji(current.emojiRecents, text);
            return out;
        });
        Q_UNUSED(saving);
    }
    return true;
}

QString EmojiTargets::selection(QQuickItem* button) const
{
    const EmojiTargetField* target = targetFor(button);
    const QQuickItem* field = target ? target->field() : nullptr;
    if (!field)
        return {};
    const QString text = field->property("text").toString();
    const int start = field->property("selectionStart").toInt();
    const int end = field->property("selectionEnd").toInt();
    if (start < 0 || end < 0 || start == end || end > text.size())
        return {};
    return text.mid(std::min(start, end), std::abs(end - start));
}

void EmojiTargets::restoreFocus(QQuickItem* button) const
{
    if (EmojiTargetField* target = targetFor(button); target && target->field())
        target->field()->forceActiveFocus();
}

} // namespace pelmora

#include "moc_emoji_targets.cpp"
