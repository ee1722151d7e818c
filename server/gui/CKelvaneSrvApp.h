// The server's application object: opens the console and ends with it.
#pragma once

#include <wx/app.h>

class CKelvaneSrvApp : public wxApp {
 public:
  // Starts the toolkit; when it cannot (no usable X display), says what the
  // server needs and how to run it without a display.
  bool Initialize(int& argc, wxChar** argv) override;
  // Builds and shows the console. False (the program then ends with status 1)
  // when socket support or an OpenGL visual for the views is missing.
  bool OnInit() override;
};
