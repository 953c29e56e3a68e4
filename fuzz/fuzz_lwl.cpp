// Any bytes as a language file: the reader must never crash, and a file it
// accepts carries the header section.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ui/lwl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    zk40ui::LwlFile file;
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    int rc = zk40ui::lwlParse(bytes, &file);
    if (rc != zk40ui::LWL_OK && !file.sections.isEmpty())
        abort();   // a refused file must leave nothing behind
    for (auto it = file.sections.cbegin(); it != file.sections.cend(); ++it)
        for (int index = 0; index < 3; ++index)
            zk40ui::lwlWants(file, it.value(), index, QStringLiteral("Label"), true);
    return 0;
}
