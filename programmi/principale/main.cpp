/*
 * Passes the command line unchanged to the shell, whose result becomes the exit status.
 */
#include "tarno/shell/nucleo.hpp"

int main(int argc, char** argv) { return tarno::shell::avvia(argc, argv); }
