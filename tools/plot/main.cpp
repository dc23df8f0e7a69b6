/*
 * Passes the command line and standard streams to the plotting command.
 */
#include <cstdio>

#include "plot_cli.h"

int main(int argc, char** argv) { return plot::plot_main(argc, argv, stdout, stderr); }
