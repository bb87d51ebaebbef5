/*
 * Fills the command registry and then hands the arguments to run, whose result becomes the exit
 * code. The register calls come first, so that run finds the commands it has to look up.
 */
#include "bank_commands.h"
#include "cli_app.h"
#include "export_commands.h"
#include "mitglieder_commands.h"
#include "prae_commands.h"
#include "report_commands.h"
#include "sepa_commands.h"
#include "spenden_commands.h"
#include "steuer_commands.h"

int main(int argc, char **argv) {
    velmora::cli::register_report_commands();
    velmora::cli::register_mitglieder_commands();
    velmora::cli::register_export_commands();
    velmora::cli::register_prae_commands();
    velmora::cli::register_spenden_commands();
    velmora::cli::register_steuer_commands();
    velmora::cli::register_sepa_commands();
    velmora::cli::register_bank_commands();
    return velmora::cli::run(argc, argv);
}
