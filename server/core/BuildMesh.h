// The surface pipeline that turns a marching-cubes surface into the mesh the
// server shows: optional smoothing, decimation and smoothing again, then point
// normals, all with the command's own settings.
//
// Free of wxWidgets and OpenGL: the VTK extensions for MATLAB compile it in.
#pragma once

class CParametersMap;
class vtkPolyData;

namespace kelvane {

// "do_smooth_pre", "do_decimate", "do_smooth" (on unless 0) select the steps;
// the smooth_ and decimate_ keys of `in` set the filters. `data` is replaced
// by each step that runs; a step that cannot run leaves it as it was.
void RunSurfacePipeline(vtkPolyData*& data, CParametersMap& in);

}  // namespace kelvane
