#pragma once

namespace velmora::cli {

/// Registers "report …", "export bao" and "stichprobe draw", and the
/// application factory that gives PDF-writing runs the GUI layer.
void register_report_commands();

} // namespace velmora::cli
