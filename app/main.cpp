#include "Start_Up.h"

int main(int argc, char **argv)
{
    return Run_Verlinta(argc, argv);
}
