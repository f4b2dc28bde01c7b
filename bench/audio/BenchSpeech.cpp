/*
 * Makes speech for the benchmarks: espeak-ng speaks the text in Italian into a WAV file, sox turns
 * that file into raw 32-bit float samples at the asked rate and channel count, and the samples are
 * read back into a vector. Any failure, whether a tool missing, failing or reading the file, gives
 * an empty result.
 */
#include "BenchSpeech.h"

#include <QFile>
#include <QProcess>
#include <cstring>

namespace nolari::bench {

namespace {

bool run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // True only if the program finished within 60 seconds, exited normally and returned 0.
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

QString speechWav(const QString& directory, const QString& name, const QString& text) {
    const QString wav = directory + QLatin1Char('/') + name + QStringLiteral(".wav");
    if (!run(QStringLiteral("espeak-ng"),
             {QStringLiteral("-v"), QStringLiteral("it"), QStringLiteral("-w"), wav, text}))
        return {};
    return wav;
}

std::vector<float> speech(const QString& directory, const QString& text, int rate, int channels) {
    // Named after rate and channels, e.g. "speech-48000-2", so one directory holds each format
    // once.
    const QString name = QStringLiteral("speech-%1-%2").arg(rate).arg(channels);
    const QString wav = speechWav(directory, name, text);
    const QString raw = directory + QLatin1Char('/') + name + QStringLiteral(".f32");
    if (wav.isEmpty() ||
        !run(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"),
                                     QStringLiteral("floating-point"), QStringLiteral("-b"),
                                     QStringLiteral("32"), QStringLiteral("-r"), QString::number(rate),
                                     QStringLiteral("-c"), QString::number(channels), raw}))
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // Trailing bytes short of a whole float are dropped: 10 bytes give 2 samples.
    std::vector<float> samples(static_cast<size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace nolari::bench
