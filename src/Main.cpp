// Vortane: the program's entry block.
#include "Assets.h"
#include "MainUnit.h"
#include "sys/Process.h"
#include "toolkit/Application.h"

// The program's icon, looked up by name when the application initialises.
static const TResourceRegistration MainIcon("MAINICON", MainIconData, MainIconData_Size);

int main() {
    PrepareProcess();
    Application.Initialize();
    Application.Title = "Vortane";
    Application.CreateForm(frmMain);
    Application.Run();
    return Application.ExitCode();
}
