// How assistive technology, such as a screen reader, is shown the window.
#pragma once

namespace keytalk {

// Presents each top-level MainWindow as a window (a frame on AT-SPI) named
// by its caption; Qt would show a plain top-level widget as an unnamed pane.
// Call once the QApplication exists and before the first MainWindow is
// created: Qt keeps the description it first made for a window. Calling it
// again changes nothing.
void installAccessibility();

}  // namespace keytalk
