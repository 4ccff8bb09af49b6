// The CD image readers are not here yet: a CD image is refused by name.
#include "platform/image/Volume.h"

namespace image {

std::unique_ptr<Volume> OpenIsoImage(const QString& file, const OpenOptions&, QString* error) {
    if (error)
        *error = file + QStringLiteral(": CD images are not read yet");
    return nullptr;
}

std::unique_ptr<Volume> OpenCueImage(const QString& file, const OpenOptions&, QString* error) {
    if (error)
        *error = file + QStringLiteral(": CD images are not read yet");
    return nullptr;
}

} // namespace image
