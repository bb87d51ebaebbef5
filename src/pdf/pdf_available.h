#pragma once

namespace velmora {

/// Whether PDF output works in this build.
bool _pdf_available();

} // namespace velmora
