/*
 * Hands the command line and evkout::Run to evk::ProgramMain, whose result becomes the exit code.
 */
#include "exporter/evkout.h"
#include "formats/program_main.h"

int main(int argc, char** argv) { return evk::ProgramMain(argc, argv, evkout::Run); }
