#include <QApplication>

#include "FrontEnd.h"
#include "Program.h"

int main(int argc, char** argv)
{
    QApplication App(argc, argv);
    zintaro::InstallFrontEnd();
    return zintaro::RunProgram();
}
