#include "app/gtk/entry.h"

int main(int argc, char** argv) { return orv::runShell(argc, argv); }
