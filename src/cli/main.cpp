#include "cli_app.h"

int main(int argc, char **argv) { return velmora::cli::run(argc, argv); }
