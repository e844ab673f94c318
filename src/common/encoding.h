#pragma once

#include <QString>

namespace Module1 {

// The program's login password is stored as base64 of its UTF-8 bytes.
QString DecodeStoredPassword(const QString& stored);
QString EncodeStoredPassword(const QString& password);

} // namespace Module1
