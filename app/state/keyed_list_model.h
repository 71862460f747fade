#pragma once

#include "util/work_counts.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <utility>

namespace pelmora {

/// A row type whose `Q_PROPERTY`s are its roles (a `Q_GADGET`).
template<typename T>
concept RowGadget = requires
{
    T::staticMetaObject;
};

/// The roles of a row gadget: property i is role Qt::UserRole + 1 + i, named as the property.
QHash<int, QByteArray> gadgetRoleNames(const QMetaObject& meta);
/// The value of a role of a row gadget, or none for a role it does not have.
QVariant gadgetRoleData(const QMetaObject& meta, const void* row, int role);

/// What every list model of the stores offers QML besides its rows.
class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    /// False until the first list arrived; the rows are empty until then.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    bool loaded() const { return m_loaded; }
    int count() const { return rowCount(); }
    /// The row of the key, or -1.
    Q_INVOKABLE virtual int rowOf(const QString& key) const { return static_cast<int>(m_keys.indexOf(key)); }

Q_SIGNALS:
    void loadedChanged();
    void countChanged();

protected:
    void setLoaded(bool loaded);

    QStringList m_keys;

private:
    bool m_loaded = false;
};

/// Rows keyed by an id that move from one whole list to the next with inserts, removals, moves and
/// dataChanged, never a reset, so that delegates and persistent indexes stay with their rows.
/// A row gadget's properties are the roles; a model of other rows writes its own data() and roleNames().
template<typename T> class KeyedRows : public KeyedListModel {
public:
    using KeyedListModel::KeyedListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if constexpr (RowGadget<T>) {
            if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
                return {};
            return gadgetRoleData(T::staticMetaObject, &m_rows.at(index.row()), role);
        } else {
            return {};
        }
    }
    QHash<int, QByteArray> roleNames() const override
    {
        if constexpr (RowGadget<T>)
            return gadgetRoleNames(T::staticMetaObject);
        else
            return {};
    }
    const QList<T>& rows() const { return m_rows; }

protected:
    /// The first role after a row gadget's own, for a model that adds a role the row cannot give.
    static int firstExtraRole() { return Qt::UserRole + 1 + T::staticMetaObject.propertyCount(); }

    virtual QString keyOf(const T& row) const = 0;
    /// Whether a row with the same key needs no dataChanged.
    virtual bool sameRow(const T& a, const T& b) const = 0;

    /// Takes the new list; a later row with a key already seen is left out.
    void setRows(const QList<T>& list)
    {
        counting::rowsWalked(list.size());
        if (takeOneEdit(list))
            return;
        const int before = rowCount();
        QList<T> fresh;
        QStringList freshKeys;
        QSet<QString> seen;
        for (const T& row : list) {
            const QString key = keyOf(row);
            if (seen.contains(key))
                continue;
            seen.insert(key);
            fresh.append(row);
            freshKeys.append(key);
        }

        // Removals, bottom up, a run of neighbours at a time.
        for (int end = static_cast<int>(m_keys.size()) - 1; end >= 0;) {
            if (seen.contains(m_keys[end])) {
                --end;
                continue;
            }
            int first = end;
            while (first > 0 && !seen.contains(m_keys[first - 1]))
                --first;
            beginRemoveRows(QModelIndex(), first, end);
            m_rows.remove(first, end - first + 1);
            m_keys.remove(first, end - first + 1);
            endRemoveRows();
            end = first - 1;
        }

        // Every row left is in the new list: walk it, moving rows up into place and inserting new ones.
        QSet<QString> present(m_keys.cbegin(), m_keys.cend());
        for (int i = 0; i < fresh.size(); ++i) {
            if (i < m_keys.size() && m_keys[i] == freshKeys[i]) {
                update(i, fresh[i]);
                continue;
            }
            if (present.contains(freshKeys[i])) {
                const int from = static_cast<int>(m_keys.indexOf(freshKeys[i], i + 1));
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), i);
                m_rows.move(from, i);
                m_keys.move(from, i);
                endMoveRows();
                update(i, fresh[i]);
                continue;
            }
            int last = i;
            while (last + 1 < fresh.size() && !present.contains(freshKeys[last + 1]))
                ++last;
            beginInsertRows(QModelIndex(), i, last);
            for (int k = i; k <= last; ++k) {
                m_rows.insert(k, fresh[k]);
                m_keys.insert(k, freshKeys[k]);
            }
            endInsertRows();
            i = last;
        }
        if (rowCount() != before)
            Q_EMIT countChanged();
    }

    /// One step of a list followed as steps: the row at `removedAt` out (none when -1), then `placed` in at
    /// `placedAt` (none when null), an index into the rows as the removal left them. A row that leaves and
    /// comes back under its own key moves, and changes in place, as `setRows` would move and change it;
    /// a row that does not fit the rows is not taken. Costs what the rows moved cost, not a walk of them.
    void takeStep(qsizetype removedAt, const T* placed, qsizetype placedAt)
    {
        counting::rowsWalked(1);
        const qsizetype count = m_rows.size();
        if (removedAt >= count)
            return;
        const bool placing = placed && placedAt >= 0 && placedAt <= count - (removedAt >= 0 ? 1 : 0);
        if (removedAt >= 0 && placing && m_keys[removedAt] == keyOf(*placed)) {
            const int from = static_cast<int>(removedAt);
            const int to = static_cast<int>(placedAt);
            if (from != to) {
                beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
                m_rows.move(from, to);
                m_keys.move(from, to);
                endMoveRows();
            }
            update(to, *placed);
            return;
        }
        if (removedAt >= 0) {
            const int at = static_cast<int>(removedAt);
            beginRemoveRows(QModelIndex(), at, at);
            m_rows.remove(at);
            m_keys.remove(at);
            endRemoveRows();
        }
        if (placing) {
            const int at = static_cast<int>(placedAt);
            beginInsertRows(QModelIndex(), at, at);
            m_rows.insert(at, *placed);
            m_keys.insert(at, keyOf(*placed));
            endInsertRows();
        }
        if (m_rows.size() != count)
            Q_EMIT countChanged();
    }

    /// Takes `list` as the rows without telling views: for a model that already shows these very rows through
    /// its own rowCount() and data(), and from now on keeps them here.
    void adoptRows(QList<T> list)
    {
        m_keys.clear();
        m_keys.reserve(list.size());
        for (const T& row : list)
            m_keys.append(keyOf(row));
        m_rows = std::move(list);
    }

private:
    /// The usual change of a long list, one row changed, added or gone, taken without hashing every key:
    /// the same signals as the whole walk below gives for it. False, with nothing done, for any other.
    bool takeOneEdit(const QList<T>& list)
    {
        const qsizetype count = m_keys.size();
        const qsizetype size = list.size();
        if (count == 0 || size < count - 1 || size > count + 1)
            return false;
        qsizetype head = 0;
        while (head < count && head < size && keyOf(list[head]) == m_keys[head])
            ++head;
        qsizetype tail = 0;
        while (tail < count - head && tail < size - head && keyOf(list[size - 1 - tail]) == m_keys[count - 1 - tail])
            ++tail;
        if (head + tail == count && head + tail == size) {
            for (int i = 0; i < size; ++i)
                update(i, list[i]);
            return true;
        }
        if (head + tail == count && size == count + 1) {
            // One new row at `head`, unless its key is one of the rows kept (then it is a repeat).
            const QString key = keyOf(list[head]);
            if (m_keys.contains(key))
                return false;
            const int at = static_cast<int>(head);
            for (int i = 0; i < at; ++i)
                update(i, list[i]);
            beginInsertRows(QModelIndex(), at, at);
            m_rows.insert(at, list[at]);
            m_keys.insert(at, key);
            endInsertRows();
            for (int i = at + 1; i < size; ++i)
                update(i, list[i]);
            Q_EMIT countChanged();
            return true;
        }
        if (head + tail == size && size == count - 1) {
            const int at = static_cast<int>(head);
            beginRemoveRows(QModelIndex(), at, at);
            m_rows.remove(at);
            m_keys.remove(at);
            endRemoveRows();
            for (int i = 0; i < size; ++i)
                update(i, list[i]);
            Q_EMIT countChanged();
            return true;
        }
        return false;
    }

    void update(int row, const T& value)
    {
        if (sameRow(m_rows[row], value))
            return;
        m_rows[row] = value;
        const QModelIndex at = index(row);
        Q_EMIT dataChanged(at, at);
    }

    QList<T> m_rows;
};

} // namespace pelmora
