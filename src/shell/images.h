#pragma once

#include <QPixmap>

// The program's own small pictures, drawn rather than shipped as files.
namespace images {

QPixmap mainPicture();  // the main window's picture
QPixmap exitButton();   // tool bar "Kilépés"
QPixmap processButton(); // tool bar "Feldolgozás"

} // namespace images
