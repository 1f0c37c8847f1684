#include "run.hpp"

int main(int argc, char** argv) { return program::restart_if_asked(program::run(argc, argv), argv); }
