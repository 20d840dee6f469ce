/*
 * Enters zl::run without any automation; that call never returns here.
 */
#include "lib.hpp"

int main(int argc, char** argv) { zl::run(argc, argv); }
