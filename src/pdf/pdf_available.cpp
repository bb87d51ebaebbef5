#include "pdf_available.h"

#include <QPdfWriter>

namespace velmora {

bool _pdf_available() { return true; }

} // namespace velmora
