#pragma once

namespace velmora::cli {

/// Bookkeeping commands: booking add, transfer add, attach, journal,
/// search, storno, opening.
void register_books_commands();

} // namespace velmora::cli
