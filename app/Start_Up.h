#pragma once
// Runs the whole program: the single-copy guard, the two windows, the event loop.
int Run_Verlinta(int argc, char **argv);
