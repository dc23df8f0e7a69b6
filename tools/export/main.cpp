/*
 * Connects the process's arguments and standard streams to the exporter.
 */
#include <cstdio>

#include "export_cli.h"

int main(int argc, char** argv) { return exporter::export_main(argc, argv, stdout, stderr); }
