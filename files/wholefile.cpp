// Files written as a whole: a temporary file beside the target, renamed over
// it only when completely written and flushed to the disk (QSaveFile, the
// same on every system; a new file gets 0666 less the user's umask).
#include "files/misc_device.h"

#include <QSaveFile>
#include <QString>

int Misc_WriteWholeFile(const char *path, const char *data, unsigned long size)
{
    if (!path || !*path)
        return 0;
    QSaveFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    // The buffer goes out here, so that a full disk is seen before the
    // rename (commit() would rename a file cut short by a failed final flush).
    if (file.write(data, qint64(size)) != qint64(size) || !file.flush()
        || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return 0;
    }
    return file.commit() ? 1 : 0;
}

// ---- numbers on the wire, whatever the locale ------------------------------------------

// Reads a number from the start of a reply as "%lf" would in the C locale.
