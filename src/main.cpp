#include "run.hpp"

int main(int argc, char** argv) { return program::run(argc, argv); }
