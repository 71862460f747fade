#pragma once

// A reader of the ZIP packages EPUB books and Word files come in, over the file's bytes in memory. It reads
// the central directory once and inflates an entry only when asked, within fixed limits on the number of
// entries, the size of one unpacked entry and the size of everything unpacked, so that a small hostile file
// cannot make it unpack gigabytes.

#include "util/exceptions.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace pelmora {

/// Bytes that are no ZIP package, or an entry that cannot be unpacked. The message is the reason alone
/// ("the archive ends inside its central directory"); the readers put it in a sentence of their own.
class ZipFormatException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// A package over one of the limits below, with a sentence tail naming it ("holds more than 10000 entries").
class ZipLimitException : public PelmoraException {
public:
    using PelmoraException::PelmoraException;
};

/// The limits of one package.
struct ZipLimits {
    qsizetype maxEntries = 10000;
    qint64 maxEntryBytes = 64LL * 1024 * 1024;
    qint64 maxTotalBytes = 256LL * 1024 * 1024;
};

class ZipArchive {
public:
    /// Reads the central directory of `bytes` (kept, shared). Throws ZipFormatException for bytes that are no
    /// ZIP package and ZipLimitException for too many entries.
    explicit ZipArchive(QByteArray bytes, ZipLimits limits = {});

    /// The names of the file entries (directories skipped), in the order the directory lists them.
    const QStringList& fileNames() const { return m_names; }
    bool contains(const QString& name) const { return m_entries.contains(name); }

    /// The unpacked bytes of a file entry (empty for an entry without content), or none when there is no
    /// such entry. Throws ZipLimitException when the entry, or everything unpacked so far with it, is over
    /// the limits, and ZipFormatException for an entry that does not unpack (an unknown method, encryption,
    /// broken deflate data, a wrong checksum).
    std::optional<QByteArray> read(const QString& name);

private:
    struct Entry {
        quint16 flags = 0;
        quint16 method = 0;
        quint32 crc = 0;
        quint64 compressedSize = 0;
        quint64 size = 0;
        quint64 localOffset = 0;
    };

    void readDirectory();
    QByteArray unpack(const QString& name, const Entry& entry) const;

    QByteArray m_bytes;
    ZipLimits m_limits;
    QHash<QString, Entry> m_entries;
    QStringList m_names;
    qint64 m_unpacked = 0;
};

} // namespace pelmora
