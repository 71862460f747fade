#pragma once

#include "model/post.h"
#include "util/date_time.h"
#include "util/json.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace pelmora {

/// One file of the media folder, for the sweep of files nothing refers to.
struct MediaFileEntry {
    DateTime modified;
    QString path;
};

/// What the data folder's lifecycle needs of the application around it: the folder's files as the
/// application keeps them, the person and the debug console.
class DataFolderHost {
public:
    virtual ~DataFolderHost() = default;

    /// The document "<data folder>/<name>" when it holds a JSON object; none otherwise.
    virtual QCoro::Task<std::optional<Json>> readDocument(QString name) = 0;
    /// The plain files of the media folder with their modification times.
    virtual QCoro::Task<QList<MediaFileEntry>> mediaFiles() = 0;
    /// Deletes a file of the media folder; any other path is ignored.
    virtual QCoro::Task<void> deleteMedia(QString path) = 0;
    /// Tells the person that a run was cut off and has been settled. Never throws.
    virtual QCoro::Task<void> announceInterrupted(Post post) = 0;
    /// Prints one line to the debug console.
    virtual void print(const QString& line) = 0;
};

} // namespace pelmora
