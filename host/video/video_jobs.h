#pragma once

#include "av_support.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pelmora::host::video {

/// What a probe finds in a video.
struct VideoFacts {
    int width = 0;
    int height = 0;
    int rotation = 0; // clockwise degrees to show it upright
    int64_t durationMs = 0;
    bool hasAudio = false;
};

/// A still picture of a video, upright, as PNG.
struct StillFrame {
    QByteArray png;
    int width = 0;
    int height = 0;
    int64_t positionMs = 0;
};

struct TranscodeJob {
    QString inputPath;
    QString outputPath;
    int64_t videoBitrate = 0;
    int64_t audioBitrate = 128000;
    int maxSide = 1280;
};

struct AudioJob {
    QString inputPath;
    QString outputPath;
    QString format; // "mp3" or "m4a"
    int64_t bitrate = 256000;
};

struct AudioVideoJob {
    QString audioPath;
    QString outputPath;
    QByteArray imagePng;
    int frameWidth = 0;
    int frameHeight = 0;
    int64_t audioBitrate = 256000;
    int frameRate = 1;
};

struct FramesVideoJob {
    QStringList framePaths;
    QList<int> frameCounts;
    QString outputPath;
    int frameWidth = 0;
    int frameHeight = 0;
    int frameRate = 30;
};

struct ComposeJob {
    QString inputPath;
    QString outputPath;
    QByteArray overlayPng;
    int frameWidth = 0;
    int frameHeight = 0;
    int videoLeft = 0;
    int videoTop = 0;
    int videoWidth = 0;
    int videoHeight = 0;
    quint32 backgroundRgb = 0;
};

/// Whether this build of FFmpeg can write H.264 with AAC sound into MP4.
bool canMakeVideos();
/// The sound formats this build can write, of "mp3" and "m4a".
QStringList audioFormats();

VideoFacts probeVideo(const QString& path);
/// The first picture at or after `positionMs`, fitted within `maxSide`.
StillFrame grabFrame(const QString& path, int64_t positionMs, int maxSide);

void transcode(const TranscodeJob& job, const JobControl& control);
void transcodeAudio(const AudioJob& job, const JobControl& control);
void renderAudioVideo(const AudioVideoJob& job, const JobControl& control);
void renderFramesVideo(const FramesVideoJob& job, const JobControl& control);
void compose(const ComposeJob& job, const JobControl& control);

} // namespace pelmora::host::video
