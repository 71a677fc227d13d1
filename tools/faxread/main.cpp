/*
 * Passes the command line to run_cli and exits with its result.
 */
#include "cli/cli.h"

int main(int argc, char **argv) { return run_cli(argc, argv); }
