// A core source that includes a widget through its module path: refused.
#include <QtCore/QString>
#   include <QtWidgets/QMessageBox>
