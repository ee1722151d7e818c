// kelvaneSrv: the mesh viewing server. Takes no options; listens on port 3000
// of the loopback interface until its console window is closed.
#include "CKelvaneSrvApp.h"

#include <wx/app.h>

#include <malloc.h>

wxIMPLEMENT_APP_NO_MAIN(CKelvaneSrvApp);

int main(int argc, char** argv) {
  // Parameter blocks, meshes and replies run to hundreds of megabytes, each
  // in fresh memory. Taking such memory from the system and faulting it in
  // page by page costs several times what carrying it over the socket does,
  // so large blocks come from the heap, and up to 1 GiB of freed heap is kept
  // for the next exchange instead of being given back.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // The toolkit reports a failed start (no display, OnInit refused) as a
  // nonzero code of its own; the program's failures all end with status 1.
  return wxEntry(argc, argv) == 0 ? 0 : 1;
}
