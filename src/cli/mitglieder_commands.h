#pragma once

namespace velmora::cli {

/// Member and invoice commands: member add/edit/list/exit, invoice
/// add/list/pay/storno/pdf/serial.
void register_mitglieder_commands();

} // namespace velmora::cli
