#include <QtQml/qqmlextensionplugin.h>

// The program's QML modules are static plugins: a test executable that loads
// their QML links this file, as the program's main does. The modules below
// them (main window, sheets, view model) come with the application library.
Q_IMPORT_QML_PLUGIN(Quillorbit_AppPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Quillorbit_OverlayPlugin)
