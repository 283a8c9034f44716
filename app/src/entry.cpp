// The program users start. It links no toolkit, so a launch the running copy
// takes costs a process start and a socket; any other launch becomes the full
// program (main.cpp), installed in a private folder.
#include "shell/entry.hpp"

int main(int, char** argv) { shell::run_entry({QV_IDENTIFIER, QV_FULL_PROGRAM}, argv); }
