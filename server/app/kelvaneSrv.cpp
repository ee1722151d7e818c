// kelvaneSrv: the mesh viewing server. Takes no options; listens on port 3000
// of the loopback interface until its console window is closed.
#include "CKelvaneSrvApp.h"

#include <wx/app.h>

wxIMPLEMENT_APP_NO_MAIN(CKelvaneSrvApp);

int main(int argc, char** argv) {
  // The toolkit reports a failed start (no display, OnInit refused) as a
  // nonzero code of its own; the program's failures all end with status 1.
  return wxEntry(argc, argv) == 0 ? 0 : 1;
}
