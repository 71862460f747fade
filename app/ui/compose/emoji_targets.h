#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace pelmora {

class SettingsNotifier;

/// What the choice of an insertion target looks at, for one registered field.
struct EmojiTargetCandidate {
    const void* route = nullptr; ///< the page, dialog or sheet that holds the field
    bool hasHadFocus = false;
    bool defaultTarget = false;
};

/// Which of the fields (most recently focused first, never-focused ones behind in order of creation)
/// receives what a button on `route` inserts: the last focused field of that route, else its default
/// target, else its earliest field; -1 when the route has none. A field on another route is never chosen.
qsizetype resolveEmojiTarget(const QList<EmojiTargetCandidate>& fields, const void* route);

/// The page, dialog or sheet an item lies in: the popup's own item for an item inside a dialog, sheet or
/// popup, else the topmost item of its window.
const QQuickItem* emojiRouteOf(const QQuickItem* item);

/// Puts a text field (a TextField or TextArea) on the list of fields the character panel inserts into.
/// Screens place one beside each such field:
///     EmojiTargetField { field: bodyField; defaultTarget: true; onTextInserted: text => model.setText(text) }
/// `textInserted` runs after every insertion with the field's whole new text, since a text changed by the
/// panel does not run the field's own edit handler.
class EmojiTargetField : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)
    /// Receives insertions on its route while no field of that route has had focus.
    Q_PROPERTY(bool defaultTarget MEMBER m_defaultTarget NOTIFY defaultTargetChanged)

public:
    explicit EmojiTargetField(QObject* parent = nullptr);
    ~EmojiTargetField() override;

    QQuickItem* field() const { return m_field; }
    void setField(QQuickItem* field);
    bool defaultTarget() const { return m_defaultTarget; }
    bool hasHadFocus() const { return m_hasHadFocus; }

Q_SIGNALS:
    void fieldChanged();
    void defaultTargetChanged();
    void textInserted(const QString& text);

private:
    void focusChanged();

    QPointer<QQuickItem> m_field;
    QMetaObject::Connection m_focus;
    bool m_defaultTarget = false;
    bool m_hasHadFocus = false;
    friend class EmojiTargets;
};

/// The live insertion targets of the process and the operations the character panel's button hands over:
/// insert, pick (insert and remember as recent), the selected text and giving focus back. UI thread only.
class EmojiTargets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static EmojiTargets* instance();
    static EmojiTargets* create(QQmlEngine*, QJSEngine*);

    /// The field that receives insertions for a button, or none.
    EmojiTargetField* targetFor(const QQuickItem* button) const;

    /// Inserts the text into the button's target in place of its selection; false, changing nothing, when the
    /// button's route has no target field.
    Q_INVOKABLE bool insert(QQuickItem* button, const QString& text);
    /// Inserts the text and, when it went in, puts it first on the recent list of the settings.
    Q_INVOKABLE bool pick(QQuickItem* button, const QString& text, pelmora::SettingsNotifier* settings);
    /// The text selected in the button's target, or an empty text.
    Q_INVOKABLE QString selection(QQuickItem* button) const;
    /// Gives the keyboard focus back to the button's target.
    Q_INVOKABLE void restoreFocus(QQuickItem* button) const;

    // Kept by the fields themselves.
    void add(EmojiTargetField* field);
    void remove(EmojiTargetField* field);
    void moveToFront(EmojiTargetField* field);

private:
    // Not default-constructible from outside, so that QML takes the one registry through `create`.
    EmojiTargets() = default;
    QList<EmojiTargetField*> m_fields;
};

} // namespace pelmora
