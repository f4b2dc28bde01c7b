// nolari-hosted-config-check <file>: reads a hosted backend configuration exactly as the
// application does (SupabaseConfig::read) and says why it gives no configuration. Exit status 0
// when the application would use the file, 1 when it would not (the reason on standard error),
// 2 when called wrongly. The configure step builds and runs it on the file it builds in
// (app/Auth/HostedConfigReader.cmake).
#include "Auth/SupabaseConfig.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: nolari-hosted-config-check <file>\n", stderr);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly)) {
        std::fputs("is not a readable file\n", stderr);
        return 1;
    }
    const nolari::SupabaseConfigReading reading = nolari::SupabaseConfig::read(file);
    if (!reading.config) {
        std::fprintf(stderr, "%s\n", reading.fault.toUtf8().constData());
        return 1;
    }
    return 0;
}
